// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

#include <optional>
#include <string>

namespace pelmora {

// The application icon: a dark stone slab with speckles, a sheen, the cream mark and a rim,
// drawn at any pixel size, and the two icon folders written from the command line.
struct IconRenderer {
    // Geometry of one icon in a design space of 1024 × 1024 units.
    struct Slab {
        double inset = 100;
        double radius = 186;
        double mark = 500;
        bool shadow = true;
        int flecks = 520;
    };

    static constexpr std::uint64_t kFleckSeed = 1517375505;
    static constexpr int kMaxPixels = 8192;

    // An n × n picture, or none when it cannot be made (n outside 1…kMaxPixels, no memory).
    static std::optional<QImage> render(int pixels, const Slab& slab);
    static std::optional<QImage> render(int pixels);

    // Write the ten icons of the application's icon set, or the browser extension's four, into
    // folder (made when missing). A file that cannot be made or written is skipped; the others
    // are still written. Returns how many were written.
    static int writeIconset(const QString& folder);
    static int writeExtensionIcons(const QString& folder);

    // The two command-line modes: write the set into folder with no window system, print
    // nothing, end with status 0 however many files were written.
    static int runIconsetMode(int argc, char** argv, const std::string& folder);
    static int runExtensionIconsMode(int argc, char** argv, const std::string& folder);
};

} // namespace pelmora
