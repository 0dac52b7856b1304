# find_package(Quarvo) gives:
#   Quarvo::quarvo           the installed tool, an imported executable
#   Quarvo::quarvo-png       its companions, where they are installed
#   Quarvo::quarvo-preview
#     (each also as its plain name, quarvo and so on, when that is free)
#   quarvo_add_image(<output> <input> <sprite> <type> [<name>])
#       adds a custom command that converts <input> (relative to the current
#       source folder) into <output> (relative to the current binary folder),
#       making <output>'s folder first, with quarvo-png for an input ending
#       in .png and quarvo for any other: <sprite> TRUE or FALSE, <type> BIN
#       or C, and for a C array its <name>, by default the output file's stem
#       as a C identifier (string(MAKE_C_IDENTIFIER): hero-walk gives
#       hero_walk, 2nd.title _2nd_title). Add <output> to a target's sources
#       (or DEPENDS) to have it made. The tool's exit status fails the build.
# The package is relocatable: the programs are found beside it.
include("${CMAKE_CURRENT_LIST_DIR}/QuarvoTargets.cmake")

foreach(_quarvo_program quarvo quarvo-png quarvo-preview)
  if(TARGET Quarvo::${_quarvo_program} AND NOT TARGET ${_quarvo_program})
    add_executable(${_quarvo_program} IMPORTED)
    get_target_property(_quarvo_location Quarvo::${_quarvo_program} LOCATION)
    set_target_properties(${_quarvo_program} PROPERTIES IMPORTED_LOCATION "${_quarvo_location}")
  endif()
endforeach()
unset(_quarvo_program)
unset(_quarvo_location)

function(quarvo_add_image output input sprite type)
  if(NOT IS_ABSOLUTE "${output}")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${output}")
  endif()
  if(type STREQUAL "BIN")
    set(name "")
  elseif(ARGC GREATER 4)
    set(name "${ARGV4}")
  else()
    get_filename_component(stem "${output}" NAME_WLE)
    string(MAKE_C_IDENTIFIER "${stem}" name)
  endif()
  if(IS_ABSOLUTE "${input}")
    set(input_file "${input}")
  else()
    set(input_file "${CMAKE_CURRENT_SOURCE_DIR}/${input}")
  endif()
  string(TOLOWER "${input}" lower)
  if(lower MATCHES "\\.png$")
    if(NOT TARGET Quarvo::quarvo-png)
      message(FATAL_ERROR "quarvo_add_image(${output} ${input} ...): quarvo-png is not installed")
    endif()
    set(tool Quarvo::quarvo-png)
  else()
    set(tool Quarvo::quarvo)
  endif()
  get_filename_component(folder "${output}" DIRECTORY)
  # Run from the source folder with the input path as written, so the C
  # file's comment names it the same way on every machine.
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND ${tool} "${input}" "${output}" "${sprite}" "${type}" ${name}
    DEPENDS "${input_file}" ${tool}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Converting ${input} to ${output}"
    VERBATIM)
endfunction()
