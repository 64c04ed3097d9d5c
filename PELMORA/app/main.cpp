// SPDX-License-Identifier: MIT
#include "app/AppMain.h"
#include "app/FeatureSetup.h"

int main(int argc, char** argv) {
    pelmora::installFeatures();
    return pelmora::runMain(argc, argv);
}
