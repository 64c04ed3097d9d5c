// SPDX-License-Identifier: MIT
// The desktop part's one export, which the program's front calls for every mode but the
// command-line ones.
#include "app/AppMain.h"
#include "app/FeatureSetup.h"

extern "C" __attribute__((visibility("default"))) int pelmora_desktop_main(int argc, char** argv) {
    pelmora::installFeatures();
    return pelmora::runMain(argc, argv);
}
