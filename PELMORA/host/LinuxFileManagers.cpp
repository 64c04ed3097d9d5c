// SPDX-License-Identifier: MIT
#include "host/FileManagerHost.h"

namespace pelmora {

const std::set<std::string, std::less<>>& LinuxFileManagers::ids() {
    static const std::set<std::string, std::less<>> known{"org.gnome.Nautilus",
                                                          "nautilus",
                                                          "org.kde.dolphin",
                                                          "dolphin",
                                                          "nemo",
                                                          "thunar",
                                                          "Thunar",
                                                          "org.xfce.Thunar",
                                                          "pcmanfm",
                                                          "pcmanfm-qt",
                                                          "caja",
                                                          "caja-browser",
                                                          "org.mate.Caja",
                                                          "spacefm",
                                                          "io.elementary.files",
                                                          "org.kde.konqueror",
                                                          "konqueror",
                                                          "doublecmd",
                                                          "krusader",
                                                          "org.kde.krusader"};
    return known;
}

} // namespace pelmora
