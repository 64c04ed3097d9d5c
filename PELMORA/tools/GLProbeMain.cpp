// SPDX-License-Identifier: MIT
// Says what draws OpenGL on the display it is started on ("gl <renderer>" or "none"), then ends:
// the program asks here so that it loads no OpenGL driver where it paints without one.
#include "tools/GLQuestion.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const std::string said = pelmora::glquestion::told(pelmora::glquestion::here());
    std::fputs(said.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
