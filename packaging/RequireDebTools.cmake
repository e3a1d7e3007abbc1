# Read by cpack: a Debian package is only made when its library dependencies can be found and
# the program was built with the distribution's hardening flags.
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(tool IN ITEMS dpkg-shlibdeps file)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
      message(FATAL_ERROR "cpack -G DEB needs ${tool} (Debian packages dpkg-dev and file)")
    endif()
  endforeach()
  if(NOT CPACK_TEXT_ENCRYPTOR_HARDENED)
    message(FATAL_ERROR "cpack -G DEB needs a build with the distribution's flags: configure "
                        "with dpkg-dev installed, TEXT_ENCRYPTOR_DISTRIBUTION_FLAGS on and "
                        "TEXT_ENCRYPTOR_SANITIZE off")
  endif()
endif()
