# Packages: a Debian package from a native build, a zip from the Windows one.
set(QUARVO_MAINTAINER "Quarvo developers <quarvo@example.org>" CACHE STRING
  "The packages' maintainer, as Name <address>")
set(CPACK_PACKAGE_NAME quarvo)
set(CPACK_PACKAGE_VENDOR "Quarvo developers")
set(CPACK_PACKAGE_CONTACT "${QUARVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sega Saturn image converter: raw and PNG images to pixel words")
set(CPACK_PACKAGE_DESCRIPTION "Quarvo turns raw 24-bit RGB images (quarvo) and PNG images
(quarvo-png) into Sega Saturn 15-bit pixel words with an opacity flag, written
as a binary image or as a C array, for homebrew asset builds. quarvo-preview
draws a converted image as a PNG picture. quarvo-art turns PNG art into VDP1
sprite data: 16-bit, or 4-bit and 8-bit with a palette, cut into frames and
padded to the widths VDP1 draws, with a C header of its sizes. Make rules and
a CMake package are included.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The packaged executables without their debug information, in both
# packages (the zip's with the MinGW strip).
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "quarvo-${PROJECT_VERSION}-win32")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The dependencies the executables' shared libraries give, where
  # dpkg-shlibdeps (dpkg-dev) can tell them.
  find_program(QUARVO_DPKG_SHLIBDEPS NAMES dpkg-shlibdeps)
  if(QUARVO_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
    if(quarvo_companions)
      # zlib1g, and the Tiled reader's libraries where they are shared
      # libraries (cmake/tiled_libs.cmake: not in a static PIE build).
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, zlib1g")
      foreach(package ${quarvo_tiled_shared_packages})
        string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${package}")
      endforeach()
    endif()
  endif()
endif()
# lintian's overrides go into the Debian package only, never into an
# install of the project elsewhere: CPack copies them into what it packs
# once the project is installed there (cmake/lintian_overrides.cmake).
if(NOT WIN32 AND quarvo_static_pie)
  set(CPACK_QUARVO_LINTIAN_OVERRIDES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides")
  set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/lintian_overrides.cmake")
endif()
include(CPack)

