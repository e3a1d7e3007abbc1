# The program is built the way Debian builds its own packages: with the compiler and linker flags
# that dpkg-buildflags gives, every hardening feature on (_FORTIFY_SOURCE=2, the stack protector,
# a read-only relocation table bound at start, a position-independent executable). They go on the
# program and on each library of the project it links, after the build type's flags; tests and
# benchmarks that link the same libraries measure the same code. Their -O2 costs the coder
# nothing: its vector kernels are written out, not left to the optimiser.
set(TEXT_ENCRYPTOR_BUILDFLAGS_ENV DEB_BUILD_MAINT_OPTIONS=hardening=+all)

option(TEXT_ENCRYPTOR_DISTRIBUTION_FLAGS "Build the program with the flags of dpkg-buildflags" ON)

# The libraries of this project that `target` links, directly or through others, with the
# header-only ones, which compile nothing of their own, left out.
function(project_libraries target out)
  set(found ${${out}})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(linked ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(linked ${target} LINK_LIBRARIES)
  endif()
  foreach(library IN LISTS linked)
    if(TARGET ${library})
      get_target_property(imported ${library} IMPORTED)
      get_target_property(aliased ${library} ALIASED_TARGET)
      if(aliased)
        set(library ${aliased})
      endif()
      if(NOT imported AND NOT library IN_LIST found)
        list(APPEND found ${library})
        project_libraries(${library} found)
      endif()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Puts the distribution's flags on `program` and its libraries; sets TEXT_ENCRYPTOR_HARDENED.
function(use_distribution_flags program)
  set(TEXT_ENCRYPTOR_HARDENED OFF PARENT_SCOPE)
  if(NOT TEXT_ENCRYPTOR_DISTRIBUTION_FLAGS OR TEXT_ENCRYPTOR_SANITIZE)
    return()
  endif()
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags (dpkg-dev) not found: built without the distribution's flags")
    return()
  endif()
  foreach(set IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
    # Run from the sources, so that the file-name mapping it adds names this folder.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env ${TEXT_ENCRYPTOR_BUILDFLAGS_ENV}
              ${DPKG_BUILDFLAGS} --get ${set}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${set} failed: ${status}")
    endif()
    separate_arguments(flags_${set} UNIX_COMMAND "${flags}")
  endforeach()
  set(targets ${program})
  project_libraries(${program} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    target_compile_options(${target} PRIVATE ${flags_CPPFLAGS} ${flags_CXXFLAGS})
  endforeach()
  target_link_options(${program} PRIVATE ${flags_LDFLAGS})
  message(STATUS "${targets}: ${flags_CPPFLAGS} ${flags_CXXFLAGS} ${flags_LDFLAGS}")
  set(TEXT_ENCRYPTOR_HARDENED ON PARENT_SCOPE)
endfunction()
