// SPDX-License-Identifier: MIT
#include "spine/AppMain.h"

int main(int argc, char** argv) { return pelmora::runMain(argc, argv); }
