# The libraries of the Tiled map reader (TMX, which is XML; TMJ and TSJ,
# which are JSON; layer data in base64, zlib, gzip or zstd): pugixml for the
# XML (libpugixml-dev), nlohmann-json for the JSON (nlohmann-json3-dev),
# libsodium for the base64 (libsodium-dev) and zstd (libzstd-dev); the zlib
# and gzip layer data are inflated by zlib, which the companions have
# already. They are the companions' requirements, found with stb and zlib
# in CMakeLists.txt.
#
# Where each target's libraries come from:
#  - native: the system's, Debian's shared libraries as Debian wants them;
#    where quarvo-png and quarvo-art are static PIEs (cmake/link.cmake),
#    their static libraries (libpugixml.a, libsodium.a and libzstd.a are in
#    Debian's -dev packages), as zlib's is.
#  - Windows and s390x: static libraries, which the executables must be to
#    run on their own. Debian has no cross package of them: scripts/provision
#    unpacks Debian's s390x packages into the build tree (s390x-libs) and
#    builds them from Debian's source packages with the MinGW-w64 compilers
#    (mingw-libs), and scripts/test hands them to the configure in
#    QUARVO_PUGIXML_INCLUDE_DIR, QUARVO_PUGIXML_LIBRARY,
#    QUARVO_SODIUM_INCLUDE_DIR, QUARVO_SODIUM_LIBRARY,
#    QUARVO_ZSTD_INCLUDE_DIR and QUARVO_ZSTD_LIBRARY, as it does zlib's.
#    libsodium's headers are told that its library is static
#    (SODIUM_STATIC) there.
#  - nlohmann-json is headers only: the native package's serve every target,
#    as stb's do (QUARVO_JSON_INCLUDE_DIR, the folder that holds nlohmann/).
#    A cross build includes a copy of them in its own tree: their native
#    folder, /usr/include, holds the native system's headers too, which
#    must never come before the target's.
#
# quarvo_tiled_libs (an INTERFACE target) brings them all, and the
# companions' zlib, with their folders as system include folders (their
# warnings are not ours).

# Finds them; quarvo_tiled_missing lists what is not found, each with where
# it comes from for this target.
macro(quarvo_find_tiled_libs)
  if(WIN32 OR CMAKE_CROSSCOMPILING)
    set(quarvo_pugixml_names libpugixml.a pugixml)
    set(quarvo_sodium_names libsodium.a sodium)
    set(quarvo_zstd_names libzstd.a zstd)
  else()
    set(quarvo_pugixml_names pugixml)
    set(quarvo_sodium_names sodium)
    set(quarvo_zstd_names zstd)
  endif()
  find_path(QUARVO_PUGIXML_INCLUDE_DIR pugixml.hpp DOC "The folder of pugixml.hpp")
  find_library(QUARVO_PUGIXML_LIBRARY NAMES ${quarvo_pugixml_names} DOC "pugixml's library")
  find_path(QUARVO_SODIUM_INCLUDE_DIR sodium/utils.h DOC "The folder that holds sodium/utils.h")
  find_library(QUARVO_SODIUM_LIBRARY NAMES ${quarvo_sodium_names} DOC "libsodium's library")
  find_path(QUARVO_ZSTD_INCLUDE_DIR zstd.h DOC "The folder of zstd.h")
  find_library(QUARVO_ZSTD_LIBRARY NAMES ${quarvo_zstd_names} DOC "zstd's library")
  find_path(QUARVO_JSON_INCLUDE_DIR nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH
    DOC "The folder that holds nlohmann/json.hpp")
  if(quarvo_static_pie AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
    find_library(QUARVO_PUGIXML_STATIC NAMES libpugixml.a)
    find_library(QUARVO_SODIUM_STATIC NAMES libsodium.a)
    find_library(QUARVO_ZSTD_STATIC NAMES libzstd.a)
  endif()

  # Where each comes from for this target, for the message.
  if(WIN32)
    set(quarvo_pugixml_from "for Windows built from Debian's source package by scripts/provision mingw-libs")
    set(quarvo_sodium_from "${quarvo_pugixml_from}")
    set(quarvo_zstd_from "${quarvo_pugixml_from}")
  elseif(CMAKE_CROSSCOMPILING)
    set(quarvo_pugixml_from "for s390x libpugixml-dev:s390x, unpacked by scripts/provision s390x-libs")
    set(quarvo_sodium_from "for s390x libsodium-dev:s390x, unpacked by scripts/provision s390x-libs")
    set(quarvo_zstd_from "for s390x libzstd-dev:s390x, unpacked by scripts/provision s390x-libs")
  else()
    set(quarvo_pugixml_from "libpugixml-dev")
    set(quarvo_sodium_from "libsodium-dev")
    set(quarvo_zstd_from "libzstd-dev")
  endif()
  # A folder or a library given by hand must hold what it is given for.
  set(quarvo_tiled_missing "")
  if(NOT EXISTS "${QUARVO_PUGIXML_INCLUDE_DIR}/pugixml.hpp" OR NOT EXISTS "${QUARVO_PUGIXML_LIBRARY}")
    list(APPEND quarvo_tiled_missing
      "pugixml (${quarvo_pugixml_from}: QUARVO_PUGIXML_INCLUDE_DIR and QUARVO_PUGIXML_LIBRARY)")
  endif()
  if(NOT EXISTS "${QUARVO_JSON_INCLUDE_DIR}/nlohmann/json.hpp")
    list(APPEND quarvo_tiled_missing "nlohmann/json.hpp (nlohmann-json3-dev: QUARVO_JSON_INCLUDE_DIR)")
  endif()
  if(NOT EXISTS "${QUARVO_SODIUM_INCLUDE_DIR}/sodium/utils.h" OR NOT EXISTS "${QUARVO_SODIUM_LIBRARY}")
    list(APPEND quarvo_tiled_missing
      "libsodium (${quarvo_sodium_from}: QUARVO_SODIUM_INCLUDE_DIR and QUARVO_SODIUM_LIBRARY)")
  endif()
  if(NOT EXISTS "${QUARVO_ZSTD_INCLUDE_DIR}/zstd.h" OR NOT EXISTS "${QUARVO_ZSTD_LIBRARY}")
    list(APPEND quarvo_tiled_missing
      "zstd (${quarvo_zstd_from}: QUARVO_ZSTD_INCLUDE_DIR and QUARVO_ZSTD_LIBRARY)")
  endif()
endmacro()

# Makes quarvo_tiled_libs, with ZLIB (the companions' zlib: a target or a
# library's path); natively, with the static libraries where STATIC (the
# companions are static PIEs) and both are found. Sets quarvo_tiled_static,
# whether the libraries are static (so that an executable linking them may
# be a static PIE), and quarvo_tiled_shared_packages, the Debian packages of
# the shared libraries it links natively (the Debian package's dependencies
# where dpkg-shlibdeps is missing).
macro(quarvo_add_tiled_libs zlib static)
  set(quarvo_pugixml_library "${QUARVO_PUGIXML_LIBRARY}")
  set(quarvo_sodium_library "${QUARVO_SODIUM_LIBRARY}")
  set(quarvo_zstd_library "${QUARVO_ZSTD_LIBRARY}")
  set(quarvo_tiled_shared_packages "")
  if(WIN32 OR CMAKE_CROSSCOMPILING)
    set(quarvo_tiled_static ON)
  elseif(${static} AND QUARVO_PUGIXML_STATIC AND QUARVO_SODIUM_STATIC AND QUARVO_ZSTD_STATIC)
    set(quarvo_pugixml_library "${QUARVO_PUGIXML_STATIC}")
    set(quarvo_sodium_library "${QUARVO_SODIUM_STATIC}")
    set(quarvo_zstd_library "${QUARVO_ZSTD_STATIC}")
    set(quarvo_tiled_static ON)
  else()
    set(quarvo_tiled_static OFF)
    set(quarvo_tiled_shared_packages libpugixml1v5 libsodium23 libzstd1)
  endif()

  add_library(quarvo_pugixml UNKNOWN IMPORTED)
  set_target_properties(quarvo_pugixml PROPERTIES IMPORTED_LOCATION "${quarvo_pugixml_library}"
    INTERFACE_INCLUDE_DIRECTORIES "${QUARVO_PUGIXML_INCLUDE_DIR}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${QUARVO_PUGIXML_INCLUDE_DIR}")
  add_library(quarvo_sodium UNKNOWN IMPORTED)
  set_target_properties(quarvo_sodium PROPERTIES IMPORTED_LOCATION "${quarvo_sodium_library}"
    INTERFACE_INCLUDE_DIRECTORIES "${QUARVO_SODIUM_INCLUDE_DIR}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${QUARVO_SODIUM_INCLUDE_DIR}")
  if(WIN32)
    # Its headers would declare its functions a DLL's.
    set_target_properties(quarvo_sodium PROPERTIES INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
  endif()
  add_library(quarvo_zstd UNKNOWN IMPORTED)
  set_target_properties(quarvo_zstd PROPERTIES IMPORTED_LOCATION "${quarvo_zstd_library}"
    INTERFACE_INCLUDE_DIRECTORIES "${QUARVO_ZSTD_INCLUDE_DIR}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${QUARVO_ZSTD_INCLUDE_DIR}")

  set(quarvo_json_dir "${QUARVO_JSON_INCLUDE_DIR}")
  if(CMAKE_CROSSCOMPILING)
    set(quarvo_json_dir "${PROJECT_BINARY_DIR}/json")
    file(COPY "${QUARVO_JSON_INCLUDE_DIR}/nlohmann" DESTINATION "${quarvo_json_dir}")
  endif()
  add_library(quarvo_json INTERFACE IMPORTED)
  set_target_properties(quarvo_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${quarvo_json_dir}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${quarvo_json_dir}")

  add_library(quarvo_tiled_libs INTERFACE)
  target_link_libraries(quarvo_tiled_libs INTERFACE quarvo_pugixml quarvo_json quarvo_sodium quarvo_zstd ${zlib})
  target_include_directories(quarvo_tiled_libs SYSTEM INTERFACE ${ZLIB_INCLUDE_DIRS})
  message(STATUS "Quarvo: the Tiled reader's libraries (pugixml, nlohmann-json, libsodium, zstd) static: ${quarvo_tiled_static}")
endmacro()
