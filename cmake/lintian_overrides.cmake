# Run by CPack once the project is installed into its staging folder, before
# the Debian package is made: puts lintian's overrides for the static
# executables into the package (and into nothing else).
file(GLOB_RECURSE quarvo_programs_staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/quarvo")
foreach(program ${quarvo_programs_staged})
  get_filename_component(bin "${program}" DIRECTORY)
  get_filename_component(prefix "${bin}" DIRECTORY)
  file(MAKE_DIRECTORY "${prefix}/share/lintian/overrides")
  configure_file("${CPACK_QUARVO_LINTIAN_OVERRIDES}" "${prefix}/share/lintian/overrides/quarvo" COPYONLY)
endforeach()
