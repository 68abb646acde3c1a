# Read by cpack before it packs. Without dpkg-shlibdeps CPack would quietly make a
# .deb whose Depends lack the Qt libraries; refuse instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(KELTRUNE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT KELTRUNE_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "Making the .deb needs dpkg-shlibdeps: apt-get install dpkg-dev")
  endif()
endif()
