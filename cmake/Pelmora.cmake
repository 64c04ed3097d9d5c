# SPDX-License-Identifier: MIT
# Project CMake functions: one call adds a library, an executable or a test.

set(PELMORA_WARNINGS -Wall -Wextra -Wpedantic -Werror=return-type)
if(PELMORA_WERROR)
  list(APPEND PELMORA_WARNINGS -Werror)
endif()

# float-cast-overflow is not part of "undefined" in GCC: a real number from outside converted to a
# whole one it does not fit must be caught too.
if(PELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# pelmora_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [INCLUDE dir])
# A static library whose public headers sit under <folder>/include.
function(pelmora_library name)
  cmake_parse_arguments(ARG "" "INCLUDE" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(NOT ARG_INCLUDE)
    set(ARG_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${PELMORA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
endfunction()

# pelmora_test(NAME SOURCES ... LIBS ... [LABELS ...] [ENV ...] [LAUNCHER program])
# A GoogleTest program whose cases are listed when ctest runs, not at build time. A launcher
# runs the program (listing included) inside the surroundings it needs.
function(pelmora_test name)
  cmake_parse_arguments(ARG "" "LAUNCHER" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_LAUNCHER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_LAUNCHER})
  endif()
  target_compile_options(${name} PRIVATE ${PELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    PELMORA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    PELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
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
