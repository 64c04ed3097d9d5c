// SPDX-License-Identifier: MIT
#include "spine/AppMain.h"

#include "panel/PanelController.h"

int main(int argc, char** argv) {
    // The main panel's controller comes from its own area, which builds on the spine.
    pelmora::PanelController::install();
    return pelmora::runMain(argc, argv);
}
