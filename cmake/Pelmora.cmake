# SPDX-License-Identifier: MIT
# Project CMake functions: one call adds a library, an executable or a test.

# In a unity batch every file but the first is an included one, and GCC then warns of each test
# fixture in an anonymous namespace as if it were in a header.
set(PELMORA_WARNINGS -Wall -Wextra -Wpedantic -Werror=return-type)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND PELMORA_WARNINGS -Wno-subobject-linkage)
endif()
if(PELMORA_WERROR)
  list(APPEND PELMORA_WARNINGS -Werror)
endif()

# Line tables are enough for the backtraces a release-like build is read by, at a third less
# compile time and a tenth of the object size of full debug info (use Debug for that).
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  add_compile_options(-g1)
endif()

# lld links the large test programs several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld PELMORA_HAVE_LLD)
if(PELMORA_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# float-cast-overflow is not part of "undefined" in GCC: a real number from outside converted to a
# whole one it does not fit must be caught too.
if(PELMORA_SANITIZE)
  # -O0: the checks and the reports' line numbers are the same as optimised, and clang compiles
  # the instrumented code in about half the time of -O1, for about a third more time in the tests.
  add_compile_options(-O0 -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# pelmora_fuzz_target(NAME): a libFuzzer program (PELMORA_FUZZ, clang). A full test run builds them
# in its sanitizer build, whose Base and engine core they then share; their own code, where most of
# the readers they fuzz are, is optimised there as in a build of their own (at -O0 some ran a third
# as many times in the same seconds), and there every undefined-behaviour report ends the run.
function(pelmora_fuzz_target name)
  target_compile_options(${name} PRIVATE ${PELMORA_WARNINGS} -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  if(PELMORA_SANITIZE)
    target_compile_options(${name} PRIVATE -O2)
  endif()
endfunction()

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
  # Sixteen files to a batch, as for the test programs: the libraries' batches took about 9 % less
  # processor time than with eight, and 32 would save only 3 % more.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON PELMORA_PCH_KIND lib UNITY_BUILD_BATCH_SIZE 16)
  pelmora_automoc(${name})
endfunction()

# pelmora_module(NAME FILE file ENTRY symbol SOURCES ... [LIBS ...] [USED_BY library])
# One of the program's loadable modules (host/LoadableModule.h): a shared object in the build's
# and the installation's lib folder, whose only export is its entry point, so the large libraries
# it links load when a feature first needs them. The program never links it; USED_BY, the area
# library that opens it, makes whatever links that library build the module too. Test programs
# may link it like any library.
function(pelmora_module name)
  cmake_parse_arguments(ARG "" "FILE;ENTRY;USED_BY" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  pelmora_unity_exclusions(${ARG_SOURCES})
  # Base's headers only (Result.h): a module carries no copy of the program's libraries.
  target_include_directories(${name} PRIVATE ${PELMORA_APP_INCLUDE} ${CMAKE_CURRENT_SOURCE_DIR}
                             $<TARGET_PROPERTY:Base,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(${name} PRIVATE ${PELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(exports ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${exports} "{ global: ${ARG_ENTRY}; local: *; };\n")
  target_link_options(${name} PRIVATE -Wl,--version-script=${exports})
  string(REGEX REPLACE "^lib(.*)\\.so$" "\\1" output ${ARG_FILE})
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${output}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${exports}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
  if(ARG_USED_BY)
    add_dependencies(${ARG_USED_BY} ${name})
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION lib)
endfunction()

# Test code is compiled at -O0, about a quarter faster than -O1 (which was a third faster than
# -O2), while the libraries it tests keep the program's optimisation: the time tests take is spent
# in those libraries and the programs they start, not in the test code.
#
# The sanitizer build checks test code for memory faults only: the undefined-behaviour checks made
# the tests' batches (GoogleTest's macros, at -O0) compile in about 60 % more time, where the code
# under test costs next to nothing more with them, and keeps them.
function(pelmora_test_compile name)
  target_compile_options(${name} PRIVATE -O0)
  if(PELMORA_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined,float-cast-overflow)
  endif()
endfunction()

# The places a test program reads (the checkout's test data, the build, helper programs) are
# compiled into one small object of its own, tests/support/TestPaths.cpp: an absolute path on every
# file's command line would keep a clone in another folder from reusing the compiler cache.
function(pelmora_test_places name)
  add_library(${name}_places OBJECT ${PROJECT_SOURCE_DIR}/tests/support/TestPaths.cpp)
  target_include_directories(${name}_places PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name}_places PRIVATE
    PELMORA_PATH_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    PELMORA_PATH_BINARY_DIR="${PROJECT_BINARY_DIR}"
    PELMORA_PATH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:${name}_places>)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/TestPaths.h)
endfunction()

# pelmora_test_place(TARGET NAME VALUE ...): more places for one test program, from the names in
# tests/support/TestPaths.cpp without their PELMORA_PATH_ prefix (generator expressions allowed).
function(pelmora_test_place name)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args key value)
    target_compile_definitions(${name}_places PRIVATE PELMORA_PATH_${key}="${value}")
  endwhile()
endfunction()

# pelmora_test(NAME SOURCES ... LIBS ... [LABELS ...] [ENV ...] [LAUNCHER program])
# A GoogleTest program whose cases are listed when ctest runs, not at build time. A launcher
# runs the program (listing included) inside the surroundings it needs.
#
# A suite in one of the folders of PELMORA_SANITIZED_SUITES is left to the sanitizer build, which a
# full test run makes anyway: its program is not built here (by default) and its cases are not
# listed, so it is compiled and run once. Suites that need a display (label x11) and those marked
# UNSANITIZED, which the sanitizer build leaves out, stay here. The caller can test
# ${name}_LEFT_TO_SANITIZER before adding tests of its own that run the program.
#
# WIDE: a program that reaches nearly every library, whose sanitized build would cost a full run
# more than all the others together. It stays in the normal build; the sanitizer build makes it
# only when asked by name (until then ctest lists it as one unlabelled case, NAME_NOT_BUILT, which
# a selection by folder leaves out).
set(PELMORA_SANITIZED_SUITES "" CACHE STRING
    "Test folders whose suites are built and run only by the sanitizer build")
function(pelmora_test name)
  cmake_parse_arguments(ARG "UNSANITIZED;SERIAL;WIDE" "LAUNCHER" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(ARG_UNSANITIZED AND PELMORA_SANITIZE)
    return()
  endif()
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(elsewhere FALSE)
  if(NOT PELMORA_SANITIZE AND NOT ARG_UNSANITIZED AND NOT ARG_WIDE AND area IN_LIST PELMORA_SANITIZED_SUITES
     AND NOT "x11" IN_LIST ARG_LABELS)
    set(elsewhere TRUE)
  endif()
  set(${name}_LEFT_TO_SANITIZER ${elsewhere} PARENT_SCOPE)
  # The sanitizer build leaves the suites that need a display to the normal build: Qt's X
  # libraries are not instrumented, and a private X server per case under the sanitizers would
  # cost more than they add.
  set(not_here ${elsewhere})
  if(PELMORA_SANITIZE AND "x11" IN_LIST ARG_LABELS)
    set(not_here TRUE)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(not_here OR (PELMORA_SANITIZE AND ARG_WIDE))
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  pelmora_unity_exclusions(${ARG_SOURCES})
  pelmora_test_compile(${name})
  # A test program's batches each parse the project headers it tests; sixteen files to a batch
  # halve that for most programs.
  set_target_properties(${name} PROPERTIES PELMORA_PCH_KIND test UNITY_BUILD_BATCH_SIZE 16)
  target_compile_options(${name} PRIVATE ${PELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  pelmora_test_places(${name})
  pelmora_automoc(${name})
  # The program (its listing included) runs through env with the test environment, then the
  # launcher. OpenMP code (the text recognizer, llama-server) would start a spinning thread per core
  # in each of the cases that run at once: one thread each does the same work in a tenth of the
  # processor time. The variables are not an ENVIRONMENT property: the listed cases get their
  # properties as one flat list, where a second variable would be read as a property name and the
  # labels after it lost.
  set(runner /usr/bin/env QT_QPA_PLATFORM=offscreen OMP_THREAD_LIMIT=1 ${ARG_ENV} ${ARG_LAUNCHER})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${runner}")
  # A case that hangs fails after five minutes instead of holding up the whole run.
  set(props TIMEOUT 300)
  # Every case also carries its folder's label, so one ctest pool can run several folders' suites
  # (ctest -L 'suite-(Base|voice)') without each folder's slowest case holding up the next.
  # A gesture timed on the wall clock (a shake) runs with nothing else beside it. Before the labels,
  # which take the rest of the list.
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  list(APPEND props LABELS "suite-${area};${ARG_LABELS}")
  if(NOT not_here)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endif()
endfunction()

# pelmora_test_runs_program(NAME): the test program starts the application (PELMORA_PROGRAM). The
# sanitizer build of a full test run is handed the normal build's program (PELMORA_TESTED_PROGRAM)
# instead of compiling the whole application again for the few cases that start it.
set(PELMORA_TESTED_PROGRAM "" CACHE FILEPATH "The application the tests start, when not this build's")
function(pelmora_test_runs_program name)
  if(PELMORA_TESTED_PROGRAM)
    pelmora_test_place(${name} PROGRAM "${PELMORA_TESTED_PROGRAM}")
  else()
    add_dependencies(${name} PELMORA)
    pelmora_test_place(${name} PROGRAM "$<TARGET_FILE:PELMORA>")
  endif()
endfunction()

# pelmora_test_library(NAME SOURCES ... LIBS ...)
# A helper that several test programs share (a private X server, the phone stand-in, a harness),
# compiled once; its folder is on the include path of every program that links it.
function(pelmora_test_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  pelmora_unity_exclusions(${ARG_SOURCES})
  pelmora_test_compile(${name})
  set_target_properties(${name} PROPERTIES PELMORA_PCH_KIND testlib)
  target_compile_options(${name} PRIVATE ${PELMORA_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/TestPaths.h)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)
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
  pelmora_test_places(${name})
endfunction()
