// SPDX-License-Identifier: MIT
// The places of TestPaths.h, each defined only when the test program's target sets it.
#include "TestPaths.h"

namespace pelmora::test::paths {
const char* const testData = PELMORA_PATH_TEST_DATA;
const char* const binaryDir = PELMORA_PATH_BINARY_DIR;
const char* const sourceDir = PELMORA_PATH_SOURCE_DIR;
#ifdef PELMORA_PATH_PANDA_CLIPS_DIR
const char* const pandaClipsDir = PELMORA_PATH_PANDA_CLIPS_DIR;
#endif
#ifdef PELMORA_PATH_X11_TEST_CLIENT
const char* const x11TestClient = PELMORA_PATH_X11_TEST_CLIENT;
#endif
#ifdef PELMORA_PATH_CONTEXT_TEST_CLIENT
const char* const contextTestClient = PELMORA_PATH_CONTEXT_TEST_CLIENT;
#endif
#ifdef PELMORA_PATH_CALL_TEST_CLIENT
const char* const callTestClient = PELMORA_PATH_CALL_TEST_CLIENT;
#endif
#ifdef PELMORA_PATH_ISLAND_X11_CLIENT
const char* const islandX11Client = PELMORA_PATH_ISLAND_X11_CLIENT;
#endif
#ifdef PELMORA_PATH_SHELF_X11_CLIENT
const char* const shelfX11Client = PELMORA_PATH_SHELF_X11_CLIENT;
#endif
#ifdef PELMORA_PATH_PHONE_STANDIN_SCRIPT
const char* const phoneStandInScript = PELMORA_PATH_PHONE_STANDIN_SCRIPT;
#endif
#ifdef PELMORA_PATH_RELAY_SCRIPT
const char* const relayScript = PELMORA_PATH_RELAY_SCRIPT;
#endif
#ifdef PELMORA_PATH_LLAMA_SERVER_STANDIN
const char* const llamaServerStandIn = PELMORA_PATH_LLAMA_SERVER_STANDIN;
#endif
#ifdef PELMORA_PATH_TINY_GGUF_SCRIPT
const char* const tinyGgufScript = PELMORA_PATH_TINY_GGUF_SCRIPT;
#endif
#ifdef PELMORA_PATH_PROGRAM
const char* const program = PELMORA_PATH_PROGRAM;
#endif
} // namespace pelmora::test::paths
