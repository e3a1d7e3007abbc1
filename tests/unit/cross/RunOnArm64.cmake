# cmake -DSOURCE=PROJECT -DBINARY=FOLDER -P RunOnArm64.cmake
#
# Builds the coder and its tests for 64-bit Arm with Debian's cross compiler, at the
# distribution's -O2, and runs them under qemu-user: the NEON kernels, and the plain ones as an
# Arm compiler vectorises them, tested against each other on this machine. Where the cross tools
# are missing it says so in one line and the test counts as skipped.
set(skipped "arm64 coder tests skipped:")
find_program(compiler aarch64-linux-gnu-g++)
find_program(emulator NAMES qemu-aarch64 qemu-aarch64-static)
set(sysroot /usr/aarch64-linux-gnu)
set(gtest_source /usr/src/googletest/googletest)
if(NOT compiler)
  message("${skipped} no cross compiler aarch64-linux-gnu-g++ (Debian: g++-aarch64-linux-gnu)")
  return()
endif()
if(NOT emulator)
  message("${skipped} no emulator qemu-aarch64 (Debian: qemu-user)")
  return()
endif()
if(NOT EXISTS ${sysroot}/lib/ld-linux-aarch64.so.1)
  message("${skipped} no Arm C library in ${sysroot} (Debian: libc6-arm64-cross)")
  return()
endif()
if(NOT EXISTS ${gtest_source}/src/gtest-all.cc)
  message("${skipped} no GoogleTest sources in ${gtest_source} (Debian: libgtest-dev)")
  return()
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/unit/cross -B ${BINARY}
          -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/tests/unit/cross/aarch64.cmake
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DGTEST_SOURCE=${gtest_source}
  OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the arm64 build failed:\n${configure_output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j 4 RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building for arm64 failed")
endif()
execute_process(COMMAND ${emulator} -L ${sysroot} ${BINARY}/coder-tests RESULT_VARIABLE passed)
if(NOT passed EQUAL 0)
  message(FATAL_ERROR "the coder's tests failed on arm64 (${passed})")
endif()
