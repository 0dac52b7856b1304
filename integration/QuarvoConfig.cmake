# find_package(Quarvo) gives:
#   Quarvo::quarvo   the installed tool, an imported executable (also
#                    reachable as plain "quarvo" when that name is free)
#   quarvo_add_image(<output> <input> <sprite> <type> [<name>])
#       adds a custom command that converts <input> (relative to the current
#       source folder) into <output> (relative to the current binary folder)
#       with the tool's own arguments: <sprite> TRUE or FALSE, <type> BIN or
#       C, and for a C array its <name>. Add <output> to a target's sources
#       (or DEPENDS) to have it made. The tool's exit status fails the build.
include("${CMAKE_CURRENT_LIST_DIR}/QuarvoTargets.cmake")

if(NOT TARGET quarvo)
  get_target_property(_quarvo_location Quarvo::quarvo LOCATION)
  add_executable(quarvo IMPORTED)
  set_target_properties(quarvo PROPERTIES IMPORTED_LOCATION "${_quarvo_location}")
  unset(_quarvo_location)
endif()

function(quarvo_add_image output input sprite type)
  if(type STREQUAL "BIN")
    set(name "")
  elseif(ARGC GREATER 4)
    set(name "${ARGV4}")
  else()
    message(FATAL_ERROR "quarvo_add_image(${output} ...): a C array (type ${type}) needs a name")
  endif()
  if(NOT IS_ABSOLUTE "${output}")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${output}")
  endif()
  if(IS_ABSOLUTE "${input}")
    set(input_file "${input}")
  else()
    set(input_file "${CMAKE_CURRENT_SOURCE_DIR}/${input}")
  endif()
  # Run from the source folder with the input path as written, so the C
  # file's comment names it the same way on every machine.
  add_custom_command(
    OUTPUT "${output}"
    COMMAND Quarvo::quarvo "${input}" "${output}" "${sprite}" "${type}" ${name}
    DEPENDS "${input_file}" Quarvo::quarvo
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Converting ${input} to ${output}"
    VERBATIM)
endfunction()
