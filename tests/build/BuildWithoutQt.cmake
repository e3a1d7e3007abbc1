# cmake -DSOURCE=... -DBINARY=... -P BuildWithoutQt.cmake
file(REMOVE_RECURSE ${BINARY})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_BUILD_TYPE=Debug
          -DTEXT_ENCRYPTOR_WINDOW=OFF -DTEXT_ENCRYPTOR_BENCHMARKS=OFF -DTEXT_ENCRYPTOR_TESTS=ON
          -DTEXT_ENCRYPTOR_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring without Qt failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j 2 --target unit-tests
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building without Qt failed")
endif()
