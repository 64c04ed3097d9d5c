// SPDX-License-Identifier: MIT
// Where the tests find the checkout, the build and their helper programs.
//
// The places are compiled into one small file per test program (TestPaths.cpp, see pelmora_test),
// so every other file compiles to the same object in any checkout and the compiler cache can share
// it. Every test file sees this header (it is included on the command line); a program that uses a
// place its CMake target does not set fails to link.
#pragma once

namespace pelmora::test::paths {
extern const char* const testData;
extern const char* const binaryDir;
extern const char* const sourceDir;
extern const char* const pandaClipsDir;
extern const char* const x11TestClient;
extern const char* const contextTestClient;
extern const char* const callTestClient;
extern const char* const islandX11Client;
extern const char* const shelfX11Client;
extern const char* const phoneStandInScript;
extern const char* const relayScript;
extern const char* const llamaServerStandIn;
extern const char* const tinyGgufScript;
extern const char* const program;
} // namespace pelmora::test::paths

#define PELMORA_TEST_DATA (::pelmora::test::paths::testData)
#define PELMORA_BINARY_DIR (::pelmora::test::paths::binaryDir)
#define PELMORA_SOURCE_DIR (::pelmora::test::paths::sourceDir)
#define PELMORA_PANDA_CLIPS_DIR (::pelmora::test::paths::pandaClipsDir)
#define PELMORA_X11_TEST_CLIENT (::pelmora::test::paths::x11TestClient)
#define PELMORA_CONTEXT_TEST_CLIENT (::pelmora::test::paths::contextTestClient)
#define PELMORA_CALL_TEST_CLIENT (::pelmora::test::paths::callTestClient)
#define PELMORA_ISLAND_X11_CLIENT (::pelmora::test::paths::islandX11Client)
#define PELMORA_SHELF_X11_CLIENT (::pelmora::test::paths::shelfX11Client)
#define PHONE_STANDIN_SCRIPT (::pelmora::test::paths::phoneStandInScript)
#define RELAY_SCRIPT (::pelmora::test::paths::relayScript)
#define LLAMA_SERVER_STANDIN (::pelmora::test::paths::llamaServerStandIn)
#define TINY_GGUF_SCRIPT (::pelmora::test::paths::tinyGgufScript)
#define PELMORA_PROGRAM (::pelmora::test::paths::program)
