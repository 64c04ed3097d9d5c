# SPDX-License-Identifier: MIT
# The mascot's ray marcher compiles on its own with the flags its folder gives it (-O3, no errno
# from the maths): in a unity batch they would be dropped and every frame drawn several times
# slower. Reads the build's own rule for the kernel's object.
# cmake -DNINJA=ninja -DBUILD=<build folder> -P KernelFlags.cmake
set(object PELMORA/island/CMakeFiles/pelmora_island.dir/PandaKernel.cpp.o)
execute_process(COMMAND ${NINJA} -C ${BUILD} -t commands ${object}
                OUTPUT_VARIABLE commands ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the kernel is not compiled on its own, so its flags are lost: ${errors}")
endif()
string(REGEX MATCH "[^\n]*PandaKernel\\.cpp[^\n]*\n?$" compile "${commands}")
string(REGEX MATCHALL " -O[0-3s]" levels "${compile}")
list(GET levels -1 last)
if(NOT last STREQUAL " -O3" OR NOT compile MATCHES " -fno-math-errno")
  message(FATAL_ERROR "the kernel compiles without its own flags: ${compile}")
endif()
