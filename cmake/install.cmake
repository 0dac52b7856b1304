# Installation: the programs; their manual pages, gzipped as Debian has
# them where gzip is found; the Make rules, which find the programs beside
# them; the CMake package; and, in a Windows build, a short readme.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(QUARVO_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Quarvo")
install(TARGETS ${quarvo_programs} EXPORT QuarvoTargets RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

find_program(QUARVO_GZIP NAMES gzip)
set(manual_pages "")
foreach(program ${quarvo_programs})
  if(QUARVO_GZIP AND NOT WIN32)
    set(page "${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1")
    add_custom_command(OUTPUT "${page}.gz"
      COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/man/${program}.1" "${page}"
      COMMAND "${QUARVO_GZIP}" -9nf "${page}"
      DEPENDS "${PROJECT_SOURCE_DIR}/man/${program}.1" VERBATIM)
    list(APPEND manual_pages "${page}.gz")
  else()
    list(APPEND manual_pages "${PROJECT_SOURCE_DIR}/man/${program}.1")
  endif()
endforeach()
add_custom_target(quarvo_manual_pages ALL DEPENDS ${manual_pages})
install(FILES ${manual_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# The rules find the programs by the way from their folder to the programs'.
file(RELATIVE_PATH QUARVO_MK_TO_BIN "${CMAKE_INSTALL_FULL_DATADIR}/quarvo" "${CMAKE_INSTALL_FULL_BINDIR}")
include(integration/quarvo_mk.cmake)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/quarvo.mk" DESTINATION "${CMAKE_INSTALL_DATADIR}/quarvo")

install(EXPORT QuarvoTargets NAMESPACE Quarvo:: DESTINATION "${QUARVO_CMAKE_DIR}")
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/QuarvoConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
# The package's check of NAME takes its list of keywords from the one list.
configure_file(integration/QuarvoConfig.cmake "${CMAKE_CURRENT_BINARY_DIR}/QuarvoConfig.cmake" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/QuarvoConfig.cmake" "${CMAKE_CURRENT_BINARY_DIR}/QuarvoConfigVersion.cmake"
  DESTINATION "${QUARVO_CMAKE_DIR}")

if(WIN32)
  # What Windows can read: the manual pages as HTML (mandoc, on the machine
  # that builds the zip) and the README as text, with CR LF line ends.
  find_program(QUARVO_MANDOC NAMES mandoc)
  set(html_pages "")
  if(QUARVO_MANDOC)
    foreach(program ${quarvo_programs})
      set(html "${CMAKE_CURRENT_BINARY_DIR}/doc/${program}.html")
      add_custom_command(OUTPUT "${html}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/doc"
        COMMAND "${QUARVO_MANDOC}" -T html "${PROJECT_SOURCE_DIR}/man/${program}.1" > "${html}"
        DEPENDS "${PROJECT_SOURCE_DIR}/man/${program}.1" VERBATIM)
      list(APPEND html_pages "${html}")
    endforeach()
    add_custom_target(quarvo_html_pages ALL DEPENDS ${html_pages})
    install(FILES ${html_pages} DESTINATION doc)
  else()
    message(WARNING "Quarvo: mandoc is not found: the Windows build has no HTML manual pages")
  endif()
  configure_file(README.md "${CMAKE_CURRENT_BINARY_DIR}/doc/README.txt" @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/doc/README.txt" DESTINATION doc)
  configure_file(packaging/README-windows.txt "${CMAKE_CURRENT_BINARY_DIR}/README.txt"
    @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE "${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt" NEWLINE_STYLE CRLF)
  # The licences of the libraries the executables hold (MIT and BSD ask
  # for their notices beside a binary).
  configure_file(packaging/third-party.txt "${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY.txt" NEWLINE_STYLE CRLF)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/README.txt" "${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt"
    "${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY.txt" DESTINATION .)
else()
  # The copyright file, with the licences of the libraries a static build
  # holds after it.
  file(READ packaging/copyright quarvo_copyright)
  file(READ packaging/third-party.txt quarvo_third_party)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/copyright" "${quarvo_copyright}\n${quarvo_third_party}")
  if(QUARVO_GZIP)
    add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz"
      COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/packaging/changelog"
        "${CMAKE_CURRENT_BINARY_DIR}/changelog"
      COMMAND "${QUARVO_GZIP}" -9nf "${CMAKE_CURRENT_BINARY_DIR}/changelog"
      DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog" VERBATIM)
    add_custom_target(quarvo_changelog ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
    set(changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
  else()
    set(changelog "${PROJECT_SOURCE_DIR}/packaging/changelog")
  endif()
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/copyright" "${changelog}"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/quarvo")
endif()

