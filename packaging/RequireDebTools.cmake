# Read by cpack: a Debian package is only made when its library dependencies can be found.
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(tool IN ITEMS dpkg-shlibdeps file)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
      message(FATAL_ERROR "cpack -G DEB needs ${tool} (Debian packages dpkg-dev and file)")
    endif()
  endforeach()
endif()
