// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace pelmora {

// What OpenGL this display has: whether a context can be made and what draws it (GL_RENDERER).
struct GLAnswer {
    bool available = false;
    std::string renderer;
};

namespace glquestion {

constexpr const char* programName = "pelmora-gl-probe";

// Asks in this process. Once asked, the driver stays loaded (Mesa's software renderer alone is
// tens of megabytes and a pool of threads): the program itself asks through ask() instead.
// Needs a QGuiApplication.
GLAnswer here();
// The probe's answer on its output: the renderer on one line after "gl ", or "none".
std::string told(const GLAnswer& answer);
GLAnswer fromTold(std::string_view output);
// The probe shipped beside the program (bin/, or libexec/pelmora installed); empty without one.
std::filesystem::path shippedProbe();
// Asks the probe in a process of its own on the same platform and display, waiting at most that
// long; without a probe, here(). A probe that fails, hangs or says nothing sensible: none.
GLAnswer ask(const std::filesystem::path& probe, std::chrono::milliseconds wait = std::chrono::seconds(5));

} // namespace glquestion

} // namespace pelmora
