# SPDX-License-Identifier: MIT
# Project CMake functions: one call adds a library, an executable or a test.

set(PELMORA_WARNINGS -Wall -Wextra -Wpedantic -Werror=return-type)
if(PELMORA_WERROR)
  list(APPEND PELMORA_WARNINGS -Werror)
endif()

# Line tables are enough for the backtraces a release-like build is read by, at a third less
# compile time and a tenth of the object size of full debug info (use Debug for that).
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  add_compile_options(-g1)
endif()

# float-cast-overflow is not part of "undefined" in GCC: a real number from outside converted to a
# whole one it does not fit must be caught too.
if(PELMORA_SANITIZE)
  # -O1 keeps the checks and the line numbers of reports at half the compile time of -O2.
  add_compile_options(-O1 -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# The engine and Base are plain C++: moc has nothing to read there.
function(pelmora_automoc name)
  if(NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "/(Base|Ostrel[A-Za-z]+)$")
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# Xlib, GLib and a few C libraries define macros (None, Status, Bool, signals) that break the Qt and
# project headers of whatever follows them in a unity batch: such a file is compiled on its own.
function(pelmora_unity_exclusions)
  foreach(src IN LISTS ARGN)
    get_filename_component(path ${src} ABSOLUTE)
    if(path MATCHES "\\.(cpp|cxx|cc)$" AND EXISTS ${path})
      file(STRINGS ${path} hits REGEX "^#include <(X11/|glib|gio/|libsecret/|pulse/|vips/|tesseract/|leptonica/)")
      if(hits)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# pelmora_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [INCLUDE dir])
# A static library whose public headers sit under <folder>/include.
function(pelmora_library name)
  cmake_parse_arguments(ARG "" "INCLUDE" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  pelmora_unity_exclusions(${ARG_SOURCES})
  if(NOT ARG_INCLUDE)
    set(ARG_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${PELMORA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  pelmora_automoc(${name})
endfunction()

# pelmora_test(NAME SOURCES ... LIBS ... [LABELS ...] [ENV ...] [LAUNCHER program])
# A GoogleTest program whose cases are listed when ctest runs, not at build time. A launcher
# runs the program (listing included) inside the surroundings it needs.
function(pelmora_test name)
  cmake_parse_arguments(ARG "" "LAUNCHER" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  pelmora_unity_exclusions(${ARG_SOURCES})
  if(ARG_LAUNCHER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_LAUNCHER})
  endif()
  target_compile_options(${name} PRIVATE ${PELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    PELMORA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    PELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  pelmora_automoc(${name})
  # A case that hangs fails after five minutes instead of holding up the whole run.
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}" TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# pelmora_benchmark(NAME SOURCES ... LIBS ...)
function(pelmora_benchmark name)
  if(NOT PELMORA_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${PELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  target_compile_definitions(${name} PRIVATE PELMORA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
endfunction()
