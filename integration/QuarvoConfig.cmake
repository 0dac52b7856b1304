# find_package(Quarvo) gives:
#   Quarvo::quarvo           the installed tool, an imported executable
#   Quarvo::quarvo-png       its companions, where they are installed
#   Quarvo::quarvo-preview
#     (each also as its plain name, quarvo and so on, when that is free)
#   quarvo_add_image(OUTPUT <output> INPUT <input> SPRITE <bool> TYPE <BIN|C>
#                    [NAME <name>]
#                    [TARGET <target>] [OUTPUT_VARIABLE <variable>])
#   quarvo_add_image(<output> <input> <sprite> <type> [<name>] [TARGET ...]
#                    [OUTPUT_VARIABLE ...])
#       adds a custom command that converts <input> (relative to the current
#       source folder), a .png with quarvo-png or a .raw with quarvo (in any
#       case; any other input is refused), into <output> (relative to the
#       current binary folder), making <output>'s folder first.
#       SPRITE is a CMake boolean (ON, TRUE, YES, 1 or OFF, FALSE, NO, 0, in
#       any case): on, pixels become transparent. TYPE is BIN (a binary
#       image) or C (a C array), in any case. NAME is the C array's name, by
#       default the output file's stem as a C identifier
#       (string(MAKE_C_IDENTIFIER): hero-walk gives hero_walk, 2nd.title
#       _2nd_title); ignored for BIN. TARGET adds a C output to the sources
#       of <target> (a target of the same folder) and makes it depend on a
#       binary one; OUTPUT_VARIABLE names a variable that is set to the
#       output's full path. Without TARGET, add the output to a target's
#       sources (or DEPENDS) to have it made. The tool's exit status fails
#       the build, and the output is made again when the input or the tool
#       changes.
# The package is relocatable: the programs are found beside it.
if(CMAKE_VERSION VERSION_LESS 3.15)
  message(FATAL_ERROR "The Quarvo package needs CMake 3.15 or later")
endif()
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

# The function keeps the policies of the CMake it was written for, whatever
# the project that finds the package asks for.
cmake_policy(PUSH)
cmake_policy(VERSION 3.15)
function(quarvo_add_image)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT;INPUT;SPRITE;TYPE;NAME;TARGET;OUTPUT_VARIABLE" "")
  string(REPLACE ";" " " call "quarvo_add_image(${ARGV})")
  foreach(keyword ${arg_KEYWORDS_MISSING_VALUES})
    message(FATAL_ERROR "${call}: ${keyword} has no value")
  endforeach()
  # The positional form: the arguments before the first keyword.
  list(LENGTH arg_UNPARSED_ARGUMENTS positional)
  if(positional GREATER 0)
    if(positional LESS 4 OR positional GREATER 5)
      message(FATAL_ERROR "${call}: give OUTPUT, INPUT, SPRITE, TYPE and NAME as keywords, or "
        "as <output> <input> <sprite> <type> [<name>] before any keyword")
    endif()
    foreach(keyword OUTPUT INPUT SPRITE TYPE NAME)
      if(DEFINED arg_${keyword})
        message(FATAL_ERROR "${call}: ${keyword} is given both by position and as a keyword")
      endif()
    endforeach()
    list(GET arg_UNPARSED_ARGUMENTS 0 arg_OUTPUT)
    list(GET arg_UNPARSED_ARGUMENTS 1 arg_INPUT)
    list(GET arg_UNPARSED_ARGUMENTS 2 arg_SPRITE)
    list(GET arg_UNPARSED_ARGUMENTS 3 arg_TYPE)
    if(positional EQUAL 5)
      list(GET arg_UNPARSED_ARGUMENTS 4 arg_NAME)
    endif()
  endif()
  foreach(keyword OUTPUT INPUT SPRITE TYPE)
    if(NOT DEFINED arg_${keyword} OR arg_${keyword} STREQUAL "")
      message(FATAL_ERROR "${call}: ${keyword} is missing or empty")
    endif()
  endforeach()

  # SPRITE is a CMake boolean; any other text is a mistake, not OFF.
  string(TOUPPER "${arg_SPRITE}" sprite)
  if(sprite MATCHES "^(1|ON|YES|Y|TRUE)$")
    set(sprite TRUE)
  elseif(sprite MATCHES "^(0|OFF|NO|N|FALSE|IGNORE|NOTFOUND|.*-NOTFOUND)$")
    set(sprite FALSE)
  else()
    message(FATAL_ERROR "${call}: SPRITE is \"${arg_SPRITE}\"; it must be a boolean, "
      "such as ON or OFF")
  endif()
  string(TOUPPER "${arg_TYPE}" type)
  if(NOT type MATCHES "^(BIN|C)$")
    message(FATAL_ERROR "${call}: TYPE is \"${arg_TYPE}\"; it must be BIN (a binary image) "
      "or C (a C array)")
  endif()

  set(output "${arg_OUTPUT}")
  if(NOT IS_ABSOLUTE "${output}")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${output}")
  endif()
  set(input "${arg_INPUT}")
  if(IS_ABSOLUTE "${input}")
    set(input_file "${input}")
  else()
    set(input_file "${CMAKE_CURRENT_SOURCE_DIR}/${input}")
  endif()
  string(TOLOWER "${input}" lower)
  if(lower MATCHES "\\.png$")
    if(NOT TARGET Quarvo::quarvo-png)
      message(FATAL_ERROR "${call}: quarvo-png is not installed")
    endif()
    set(tool Quarvo::quarvo-png)
  elseif(lower MATCHES "\\.raw$")
    set(tool Quarvo::quarvo)
  else()
    message(FATAL_ERROR "${call}: INPUT ${input} is neither a PNG image (.png) nor a raw "
      "24-bit image (.raw)")
  endif()

  if(type STREQUAL "BIN")
    set(name "")
  elseif(DEFINED arg_NAME AND NOT arg_NAME STREQUAL "")
    set(name "${arg_NAME}")
  else()
    get_filename_component(stem "${output}" NAME_WLE)
    string(MAKE_C_IDENTIFIER "${stem}" name)
  endif()

  if(DEFINED arg_TARGET)
    if(NOT TARGET "${arg_TARGET}")
      message(FATAL_ERROR "${call}: TARGET ${arg_TARGET} is not a target; add the image after "
        "the target")
    endif()
    get_target_property(target_folder "${arg_TARGET}" SOURCE_DIR)
    if(NOT "${target_folder}" STREQUAL "${CMAKE_CURRENT_SOURCE_DIR}")
      message(FATAL_ERROR "${call}: TARGET ${arg_TARGET} is defined in ${target_folder}; a "
        "custom command's output can only be a source of a target of its own folder")
    endif()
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

  if(DEFINED arg_TARGET)
    if(type STREQUAL "BIN")
      # A source that is never compiled, whatever its name: the target
      # waits for it.
      set_source_files_properties("${output}" PROPERTIES HEADER_FILE_ONLY ON)
    endif()
    target_sources("${arg_TARGET}" PRIVATE "${output}")
  endif()
  if(DEFINED arg_OUTPUT_VARIABLE)
    set(${arg_OUTPUT_VARIABLE} "${output}" PARENT_SCOPE)
  endif()
endfunction()
cmake_policy(POP)
