// SPDX-License-Identifier: MIT
// The desktop part's one export, which the program's front calls for every mode but the
// command-line ones.
#include "app/AppMain.h"
#include "app/FeatureSetup.h"

#include <Base/Memory.h>

extern "C" __attribute__((visibility("default"))) int pelmora_desktop_main(int argc, char** argv) {
    // A big copy or picture handled on a worker thread must not stay resident afterwards.
    base::returnLargeBlocks();
    pelmora::installFeatures();
    return pelmora::runMain(argc, argv);
}
