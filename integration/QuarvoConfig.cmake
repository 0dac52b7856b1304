# find_package(Quarvo) gives:
#   Quarvo::quarvo           the installed tool, an imported executable
#   Quarvo::quarvo-png       its companions, where they are installed
#   Quarvo::quarvo-preview
#   Quarvo::quarvo-art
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
#   quarvo_add_art(OUTPUT <output> INPUT <input.png> [FORMAT <rgb|4bit|8bit>]
#                  [HEADER <bool>] [NAME <name>] [FRAME <W>x<H>] [KEY <RRGGBB>]
#                  [BLACK_TRANSPARENT <bool>] [NO_PAD <bool>]
#                  [NO_END_CODES <bool>] [TARGET <target>]
#                  [OUTPUT_VARIABLE <variable>] [HEADER_VARIABLE <variable>])
#       adds a custom command that turns <input>, a PNG image (.png in any
#       case), into sprite data with quarvo-art: a C file when <output> ends
#       in .c (in any case), else a binary file and, for 4bit and 8bit, its
#       palette, <output>'s path with .pal for its extension. FORMAT is
#       rgb (the default), 4bit or 8bit, in any case. HEADER, a CMake
#       boolean, also writes the C header, <output>'s path with .h for its
#       extension. NAME is the C names' stem, a C identifier; by default
#       the output's stem without a trailing .rgb, .4bit or .8bit, made
#       one (hero-walk.c gives hero_walk, as string(MAKE_C_IDENTIFIER)
#       does, and walk.8bit.c walk, as the Make rules name it). FRAME
#       cuts the image into frames (--frame), KEY makes one colour
#       transparent (--key), BLACK_TRANSPARENT, NO_PAD and NO_END_CODES are
#       the options of those names (booleans, off by default). Paths are taken as for
#       quarvo_add_image. TARGET adds the files to the sources of <target>
#       (a target of the same folder), compiling the C file and making the
#       target wait for the others, and puts the header's folder on its
#       include path (PRIVATE; for a library whose own headers include the
#       sprite's, add it PUBLIC yourself from HEADER_VARIABLE).
#       OUTPUT_VARIABLE and HEADER_VARIABLE name variables set to the
#       output's and the header's full paths (empty without HEADER). Every file is an OUTPUT of the
#       command, made again when the input or quarvo-art changes.
#     More keywords, each quarvo-art's option of that name:
#       [LAYOUT <sprite|cells|bitmap>]   a VDP2 background: the binary
#           form of cells also writes the map, <output>'s path with .map
#       [CHAR <1x1|2x2>] [PND <1|2>] [AUX <0|1>] [NO_FLIP <bool>]
#       [NO_DEDUP <bool>] [CHAR_BASE <address>] [PALETTE_BASE <n>]
#       [MAX_PALETTES <n>] [PLANE <1x1|2x1|2x2>] [BITMAP <WxH>]
#       [ALPHA_THRESHOLD <1-255>]
#       [REDUCE <bool>] [COLOURS <n>] [DITHER <none|ordered|diffusion>]
#       [PALETTE <file>]   a palette to use (relative to the current source
#           folder), a dependency: a new palette remakes the output (the
#           path quarvo_add_palette's OUTPUT_VARIABLE gives, for one made
#           in the build)
#   quarvo_add_palette(OUTPUT <output> FORMAT <4bit|8bit> INPUTS <png>...
#                      [LAYOUT <sprite|cells|bitmap>] [REDUCE <bool>]
#                      [COLOURS <n>] [NO_END_CODES <bool>] [KEY <RRGGBB>]
#                      [BLACK_TRANSPARENT <bool>] [ALPHA_THRESHOLD <n>]
#                      [OUTPUT_VARIABLE <variable>] [TARGET_VARIABLE <variable>])
#       adds a custom command that writes one palette for every image of
#       INPUTS (quarvo-art --make-palette): binary, or C when <output> ends
#       in .c; made again when an image or quarvo-art changes. Give it to
#       quarvo_add_art's PALETTE, by the path OUTPUT_VARIABLE gives. KEY,
#       BLACK_TRANSPARENT and ALPHA_THRESHOLD are the transparency of the
#       images' own runs: a pixel they make transparent takes no entry.
#       The palette has a target of its own (its name in TARGET_VARIABLE),
#       which quarvo_add_art's TARGET waits for; a target that takes an
#       output drawn with it otherwise, add_dependencies() it yourself, so
#       that its command never runs twice at once.
#   quarvo_add_cells(OUTPUT <set.bin|set.c> [FORMAT <rgb|4bit|8bit>]
#                    INPUTS <png>... | MAPS <map>... LAYERS <layer>...
#                    [ANIMATED <bool>] [ALL_TILES <bool>] [HEADER <bool>]
#                    [NAME <name>] [TARGET <target>]
#                    [OUTPUT_VARIABLE <variable>] [HEADER_VARIABLE <variable>]
#                    [CHAR ...] [PND ...] [AUX ...] [NO_FLIP <bool>]
#                    [NO_DEDUP <bool>] [CHAR_BASE ...] [PALETTE_BASE ...]
#                    [MAX_PALETTES ...] [PLANE ...] [MAP <pages|rows>]
#                    [KEY ...] [BLACK_TRANSPARENT <bool>] [ALPHA_THRESHOLD ...]
#                    [REDUCE <bool>] [COLOURS ...] [DITHER ...] [PALETTE <file>])
#       adds a custom command that makes one character set of VDP2 cells
#       with quarvo-art -l cells, and a map of each of INPUTS, PNG images,
#       or of each tile layer LAYERS names of MAPS, Tiled maps (.tmx, .tmj
#       or .json, in any case: one level, or several sharing their tile
#       sets, each with every layer named), each passed as --layer (only
#       those are written). OUTPUT ending in .c (in any case) is one C file;
#       else the binary files, named from <output>'s path with its last
#       extension replaced: the characters (<output>), the palettes (.pal,
#       4bit and 8bit), a map of each image (-STEM.map, STEM the image's
#       stem; one image's .map) or layer (-LAYER.map, with several maps
#       -MAP-LAYER.map, MAP the map's stem; every byte of the name outside
#       A-Z a-z 0-9 _ made _), and for MAPS the tile table (.tiles) and,
#       with ANIMATED on, the animations (.anim), which quarvo-art writes
#       exactly when the tile sets have some: turn it on then and only then
#       (the build stops when the run wrote them and it is off, or none and
#       it is on, as the run's dependency file tells). HEADER also writes <output>'s
#       path with .h. The other keywords are quarvo_add_art's, ALL_TILES
#       and MAP quarvo-art's --all-tiles and --map. The command's DEPFILE
#       (<output>'s path with .d, which the run writes with --deps) names
#       every file the maps name, so that a changed tile set (.tsx, .tsj)
#       or tile-set image makes the outputs again, as a changed input or
#       PALETTE does (a Makefile generator of CMake 3.25 keeps every file
#       a dependency file ever named: once a tile set the maps no longer use
#       is deleted, the command runs on every build until the build folder
#       is cleaned; Ninja forgets it). Needs CMake 3.20 or later (with
#       Ninja or a Makefile generator; 3.21 with another). The inputs and
#       the files are given to quarvo-art by their full paths, which the C
#       file's comment names. TARGET as quarvo_add_art's.
# The package is relocatable: the programs are found beside it.

# Run as a script by quarvo_add_cells's command (cmake -P), after
# quarvo-art: whether the run wrote QUARVO_FILE as the call said
# (QUARVO_WRITES), told by the targets of the rule it has just written to
# QUARVO_DEPS (an old file of that name is no sign), the backslashes of
# the names and the line ends taken out.
if(DEFINED QUARVO_DEPS AND CMAKE_SCRIPT_MODE_FILE)
  file(READ "${QUARVO_DEPS}" text)
  string(REGEX REPLACE "[\\\r\n]" " " text "${text}")
  string(FIND "${text}" ": " end)
  string(SUBSTRING "${text}" 0 ${end} targets)
  string(REGEX REPLACE " +" " " targets " ${targets} ")
  string(REPLACE "\\" "" name "${QUARVO_FILE}")
  string(REPLACE "$" "$$" name "${name}")
  string(REGEX REPLACE " +" " " name "${name}")
  string(FIND "${targets}" " ${name} " at)
  if(QUARVO_WRITES AND at EQUAL -1)
    message(FATAL_ERROR "quarvo-art wrote no ${QUARVO_FILE}: ${QUARVO_WHY}")
  elseif(NOT QUARVO_WRITES AND NOT at EQUAL -1)
    message(FATAL_ERROR "quarvo-art wrote ${QUARVO_FILE}: ${QUARVO_WHY}")
  endif()
  return()
endif()
if(CMAKE_VERSION VERSION_LESS 3.15)
  message(FATAL_ERROR "The Quarvo package needs CMake 3.15 or later")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/QuarvoTargets.cmake")

foreach(_quarvo_program quarvo quarvo-png quarvo-preview quarvo-art)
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
# A CMake boolean as TRUE or FALSE in <out>; any other text is a mistake,
# not off.
function(_quarvo_boolean call keyword value out)
  string(TOUPPER "${value}" upper)
  if(upper MATCHES "^(1|ON|YES|Y|TRUE)$")
    set(${out} TRUE PARENT_SCOPE)
  elseif(upper MATCHES "^(0|OFF|NO|N|FALSE|IGNORE|NOTFOUND|.*-NOTFOUND)$")
    set(${out} FALSE PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${call}: ${keyword} is \"${value}\"; it must be a boolean, "
      "such as ON or OFF")
  endif()
endfunction()

# A TARGET argument: a target of the current folder, which a custom
# command's output can be a source of.
function(_quarvo_check_target call target)
  if(NOT TARGET "${target}")
    message(FATAL_ERROR "${call}: TARGET ${target} is not a target; add the image after "
      "the target")
  endif()
  get_target_property(target_folder "${target}" SOURCE_DIR)
  if(NOT "${target_folder}" STREQUAL "${CMAKE_CURRENT_SOURCE_DIR}")
    message(FATAL_ERROR "${call}: TARGET ${target} is defined in ${target_folder}; a "
      "custom command's output can only be a source of a target of its own folder")
  endif()
endfunction()

# A run's outputs given to target: a palette made in the build has a
# target of its own, which each target using it waits for (listed in two
# targets that build side by side, its command would run twice at once);
# every output but a C file is a source never compiled, whatever its name,
# which the target waits for; the header's folder on the include path of a
# target that compiles.
function(_quarvo_attach target outputs header folder palette_file)
  if(palette_file)
    get_property(palette_target GLOBAL PROPERTY "QUARVO_PALETTE_TARGET:${palette_file}")
    if(palette_target)
      add_dependencies("${target}" "${palette_target}")
    endif()
  endif()
  foreach(file IN LISTS outputs)
    if(NOT file MATCHES "\\.[cC]$")
      set_source_files_properties("${file}" PROPERTIES HEADER_FILE_ONLY ON)
    endif()
  endforeach()
  target_sources("${target}" PRIVATE ${outputs})
  get_target_property(type "${target}" TYPE)
  if(header AND NOT type STREQUAL "UTILITY")
    target_include_directories("${target}" PRIVATE "${folder}")
  endif()
endfunction()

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
  _quarvo_boolean("${call}" SPRITE "${arg_SPRITE}" sprite)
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
    _quarvo_check_target("${call}" "${arg_TARGET}")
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

function(quarvo_add_art)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "OUTPUT;INPUT;FORMAT;HEADER;NAME;FRAME;KEY;BLACK_TRANSPARENT;NO_PAD;NO_END_CODES;TARGET;OUTPUT_VARIABLE;HEADER_VARIABLE;LAYOUT;CHAR;PND;AUX;NO_FLIP;NO_DEDUP;CHAR_BASE;PALETTE_BASE;MAX_PALETTES;PLANE;BITMAP;ALPHA_THRESHOLD;REDUCE;COLOURS;DITHER;PALETTE"
    "")
  string(REPLACE ";" " " call "quarvo_add_art(${ARGV})")
  foreach(keyword ${arg_KEYWORDS_MISSING_VALUES})
    message(FATAL_ERROR "${call}: ${keyword} has no value")
  endforeach()
  if(arg_UNPARSED_ARGUMENTS)
    list(GET arg_UNPARSED_ARGUMENTS 0 first)
    message(FATAL_ERROR "${call}: \"${first}\" is no keyword of quarvo_add_art; give OUTPUT, "
      "INPUT and the rest as keywords")
  endif()
  foreach(keyword OUTPUT INPUT)
    if(NOT DEFINED arg_${keyword} OR arg_${keyword} STREQUAL "")
      message(FATAL_ERROR "${call}: ${keyword} is missing or empty")
    endif()
  endforeach()
  if(NOT TARGET Quarvo::quarvo-art)
    message(FATAL_ERROR "${call}: quarvo-art is not installed")
  endif()

  set(format rgb)
  if(DEFINED arg_FORMAT)
    string(TOLOWER "${arg_FORMAT}" format)
    if(NOT format MATCHES "^(rgb|4bit|8bit)$")
      message(FATAL_ERROR "${call}: FORMAT is \"${arg_FORMAT}\"; it must be rgb (16-bit "
        "words), 4bit or 8bit (with a palette)")
    endif()
  endif()
  set(options "")
  set(layout sprite)
  if(DEFINED arg_LAYOUT)
    string(TOLOWER "${arg_LAYOUT}" layout)
    if(NOT layout MATCHES "^(sprite|cells|bitmap)$")
      message(FATAL_ERROR "${call}: LAYOUT is \"${arg_LAYOUT}\"; it must be sprite (VDP1), "
        "cells or bitmap (VDP2)")
    endif()
    list(APPEND options "--layout=${layout}")
  endif()
  # The options with a value, each checked here for its form, so that a
  # mistake stops the configure (the ranges that depend on the format and
  # the layout quarvo-art checks when it runs, and says what is wrong).
  set(form_CHAR "^(1x1|2x2)$")
  set(form_PND "^[12]$")
  set(form_AUX "^[01]$")
  set(form_CHAR_BASE "^(0[xX][0-9A-Fa-f]+|[0-9]+)$")
  set(form_PALETTE_BASE "^[0-9]+$")
  set(form_MAX_PALETTES "^[0-9]+$")
  set(form_PLANE "^(1x1|2x1|2x2)$")
  set(form_BITMAP "^(512x256|512x512|1024x256|1024x512)$")
  set(form_ALPHA_THRESHOLD "^[0-9]+$")
  set(form_COLOURS "^[0-9]+$")
  set(form_DITHER "^(none|ordered|diffusion)$")
  foreach(pair CHAR:char PND:pnd AUX:aux CHAR_BASE:char-base PALETTE_BASE:palette-base
          MAX_PALETTES:max-palettes PLANE:plane BITMAP:bitmap ALPHA_THRESHOLD:alpha-threshold
          COLOURS:colours DITHER:dither)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 keyword)
    list(GET pair 1 option)
    if(DEFINED arg_${keyword})
      if(NOT arg_${keyword} MATCHES "${form_${keyword}}")
        message(FATAL_ERROR "${call}: ${keyword} is \"${arg_${keyword}}\"; see quarvo-art's "
          "--${option} for its values")
      endif()
      list(APPEND options "--${option}=${arg_${keyword}}")
    endif()
  endforeach()
  foreach(pair NO_FLIP:no-flip NO_DEDUP:no-dedup REDUCE:reduce)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 keyword)
    list(GET pair 1 option)
    if(DEFINED arg_${keyword})
      _quarvo_boolean("${call}" ${keyword} "${arg_${keyword}}" on)
      if(on)
        list(APPEND options "--${option}")
      endif()
    endif()
  endforeach()
  set(palette_file "")
  if(DEFINED arg_PALETTE)
    set(palette_file "${arg_PALETTE}")
    if(NOT IS_ABSOLUTE "${palette_file}")
      set(palette_file "${CMAKE_CURRENT_SOURCE_DIR}/${palette_file}")
    endif()
    string(TOLOWER "${palette_file}" lower)
    if(lower MATCHES "\\.[ch]$")
      message(FATAL_ERROR "${call}: PALETTE ${arg_PALETTE} is C text, which quarvo-art does not read: "
        "give the palette's binary form (a .pal, as quarvo_add_palette writes for an OUTPUT not "
        "ending in .c)")
    endif()
    # As given, as the input is: the header's comment names it so.
    list(APPEND options "--palette=${arg_PALETTE}")
  endif()
  foreach(keyword HEADER BLACK_TRANSPARENT NO_PAD NO_END_CODES)
    set(on_${keyword} FALSE)
    if(DEFINED arg_${keyword})
      _quarvo_boolean("${call}" ${keyword} "${arg_${keyword}}" on_${keyword})
    endif()
  endforeach()
  if(on_HEADER)
    list(APPEND options --header)
  endif()
  if(on_BLACK_TRANSPARENT)
    list(APPEND options --black-transparent)
  endif()
  if(on_NO_PAD)
    list(APPEND options --no-pad)
  endif()
  if(on_NO_END_CODES)
    list(APPEND options --no-end-codes)
  endif()
  if(DEFINED arg_NAME)
    # The names a compiler takes for its own, which the C file and the
    # header cannot use (src/layout/c_keywords.txt, quarvo-art's list too).
    set(keywords @QUARVO_C_KEYWORD_WORDS@)
    if(NOT arg_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR arg_NAME IN_LIST keywords)
      message(FATAL_ERROR "${call}: NAME is \"${arg_NAME}\"; it must be a C identifier, "
        "not a keyword of C or C++")
    endif()
    list(APPEND options "--name=${arg_NAME}")
  endif()
  if(DEFINED arg_FRAME)
    set(frame_ok OFF)
    if(arg_FRAME MATCHES "^([1-9][0-9]?[0-9]?[0-9]?[0-9]?)x([1-9][0-9]?[0-9]?[0-9]?[0-9]?)$")
      if(CMAKE_MATCH_1 LESS_EQUAL 65535 AND CMAKE_MATCH_2 LESS_EQUAL 65535)
        set(frame_ok ON)
      endif()
    endif()
    if(NOT frame_ok)
      message(FATAL_ERROR "${call}: FRAME is \"${arg_FRAME}\"; it must be the frame's width "
        "and height in pixels, each from 1 to 65535, as 32x32")
    endif()
    list(APPEND options "--frame=${arg_FRAME}")
  endif()
  if(DEFINED arg_KEY)
    if(NOT arg_KEY MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
      message(FATAL_ERROR "${call}: KEY is \"${arg_KEY}\"; it must be a colour as six "
        "hexadecimal digits, RRGGBB, as FF00FF")
    endif()
    list(APPEND options "--key=${arg_KEY}")
  endif()

  set(input "${arg_INPUT}")
  if(IS_ABSOLUTE "${input}")
    set(input_file "${input}")
  else()
    set(input_file "${CMAKE_CURRENT_SOURCE_DIR}/${input}")
  endif()
  string(TOLOWER "${input}" lower)
  if(NOT lower MATCHES "\\.png$")
    message(FATAL_ERROR "${call}: INPUT ${input} is not a PNG image (.png)")
  endif()

  set(output "${arg_OUTPUT}")
  if(NOT IS_ABSOLUTE "${output}")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${output}")
  endif()
  # The header and the palette are named as quarvo-art names them: the
  # output's path with its last extension replaced.
  get_filename_component(folder "${output}" DIRECTORY)
  get_filename_component(file "${output}" NAME)
  get_filename_component(stem "${output}" NAME_WLE)
  if(stem STREQUAL "")
    set(stem "${file}")
  endif()
  # The C names by default: the output's stem without a format it ends in
  # (.rgb, .4bit or .8bit, in any case, and a layout after it, .cells or
  # .bitmap), made a C identifier as quarvo-art
  # makes one: sprites/walk256.8bit.c gives walk256 and WALK256_WIDTH, as
  # the Make rules name build/walk256.8bit.c, so that one main.c builds
  # with either. Any other stem is left to quarvo-art (hero-walk.c gives
  # hero_walk).
  if(NOT DEFINED arg_NAME)
    string(REGEX REPLACE
      "\\.([Rr][Gg][Bb]|[48][Bb][Ii][Tt])(\\.([Cc][Ee][Ll][Ll][Ss]|[Bb][Ii][Tt][Mm][Aa][Pp]))?$" ""
      bare "${stem}")
    if(NOT bare STREQUAL stem AND NOT bare STREQUAL "")
      string(MAKE_C_IDENTIFIER "${bare}" name)
      list(APPEND options "--name=${name}")
    endif()
  endif()
  string(TOLOWER "${file}" lower)
  if(lower MATCHES "\\.c$")
    set(emit c)
  else()
    set(emit bin)
  endif()
  if(lower MATCHES "\\.(h|pal)$")
    message(FATAL_ERROR "${call}: OUTPUT ${arg_OUTPUT} has the name of the header or the "
      "palette; give the data's name, as hero.c or hero.bin")
  endif()
  set(outputs "${output}")
  set(header "")
  if(on_HEADER)
    set(header "${folder}/${stem}.h")
    list(APPEND outputs "${header}")
  endif()
  set(palette "")
  if(emit STREQUAL "bin" AND NOT format STREQUAL "rgb")
    set(palette "${folder}/${stem}.pal")
    list(APPEND outputs "${palette}")
  endif()
  set(map "")
  if(emit STREQUAL "bin" AND layout STREQUAL "cells")
    set(map "${folder}/${stem}.map")
    list(APPEND outputs "${map}")
  endif()

  if(DEFINED arg_TARGET)
    _quarvo_check_target("${call}" "${arg_TARGET}")
  endif()

  # Run from the source folder with the input path as written, so the C
  # file's comment names it the same way on every machine; the input after
  # --, so that no name is taken for an option.
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND Quarvo::quarvo-art --format=${format} --emit=${emit} ${options} --output "${output}"
      -- "${input}"
    DEPENDS "${input_file}" ${palette_file} Quarvo::quarvo-art
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Converting ${input} to ${output} (quarvo-art, ${format})"
    VERBATIM)

  if(DEFINED arg_TARGET)
    _quarvo_attach("${arg_TARGET}" "${outputs}" "${header}" "${folder}" "${palette_file}")
  endif()
  if(DEFINED arg_OUTPUT_VARIABLE)
    set(${arg_OUTPUT_VARIABLE} "${output}" PARENT_SCOPE)
  endif()
  if(DEFINED arg_HEADER_VARIABLE)
    set(${arg_HEADER_VARIABLE} "${header}" PARENT_SCOPE)
  endif()
endfunction()

function(quarvo_add_palette)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "OUTPUT;FORMAT;LAYOUT;REDUCE;COLOURS;NO_END_CODES;KEY;BLACK_TRANSPARENT;ALPHA_THRESHOLD;OUTPUT_VARIABLE;TARGET_VARIABLE"
    "INPUTS")
  string(REPLACE ";" " " call "quarvo_add_palette(${ARGV})")
  foreach(keyword ${arg_KEYWORDS_MISSING_VALUES})
    message(FATAL_ERROR "${call}: ${keyword} has no value")
  endforeach()
  if(arg_UNPARSED_ARGUMENTS)
    list(GET arg_UNPARSED_ARGUMENTS 0 first)
    message(FATAL_ERROR "${call}: \"${first}\" is no keyword of quarvo_add_palette")
  endif()
  foreach(keyword OUTPUT FORMAT INPUTS)
    if(NOT DEFINED arg_${keyword} OR "${arg_${keyword}}" STREQUAL "")
      message(FATAL_ERROR "${call}: ${keyword} is missing or empty")
    endif()
  endforeach()
  string(TOLOWER "${arg_FORMAT}" format)
  if(NOT format MATCHES "^(4bit|8bit)$")
    message(FATAL_ERROR "${call}: FORMAT is \"${arg_FORMAT}\"; it must be 4bit or 8bit")
  endif()
  set(options "")
  if(DEFINED arg_LAYOUT)
    string(TOLOWER "${arg_LAYOUT}" layout)
    if(NOT layout MATCHES "^(sprite|cells|bitmap)$")
      message(FATAL_ERROR "${call}: LAYOUT is \"${arg_LAYOUT}\"; it must be sprite, cells or bitmap")
    endif()
    list(APPEND options "--layout=${layout}")
  endif()
  foreach(keyword REDUCE NO_END_CODES BLACK_TRANSPARENT)
    if(DEFINED arg_${keyword})
      _quarvo_boolean("${call}" ${keyword} "${arg_${keyword}}" on)
      if(on)
        string(TOLOWER "${keyword}" option)
        string(REPLACE "_" "-" option "${option}")
        list(APPEND options "--${option}")
      endif()
    endif()
  endforeach()
  foreach(pair COLOURS:colours ALPHA_THRESHOLD:alpha-threshold)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 keyword)
    list(GET pair 1 option)
    if(DEFINED arg_${keyword})
      if(NOT arg_${keyword} MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${call}: ${keyword} is \"${arg_${keyword}}\"; it must be a number")
      endif()
      list(APPEND options "--${option}=${arg_${keyword}}")
    endif()
  endforeach()
  if(DEFINED arg_KEY)
    if(NOT arg_KEY MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
      message(FATAL_ERROR "${call}: KEY is \"${arg_KEY}\"; it must be a colour as six "
        "hexadecimal digits, RRGGBB, as FF00FF")
    endif()
    list(APPEND options "--key=${arg_KEY}")
  endif()
  set(inputs "")
  set(input_files "")
  foreach(input IN LISTS arg_INPUTS)
    string(TOLOWER "${input}" lower)
    if(NOT lower MATCHES "\\.png$")
      if(input MATCHES "^[A-Z_]+$")
        message(FATAL_ERROR "${call}: ${input} is no keyword of quarvo_add_palette (read as one of "
          "the INPUTS, which are PNG images)")
      endif()
      message(FATAL_ERROR "${call}: INPUTS ${input} is not a PNG image (.png)")
    endif()
    list(APPEND inputs "${input}")
    if(IS_ABSOLUTE "${input}")
      list(APPEND input_files "${input}")
    else()
      list(APPEND input_files "${CMAKE_CURRENT_SOURCE_DIR}/${input}")
    endif()
  endforeach()
  set(output "${arg_OUTPUT}")
  if(NOT IS_ABSOLUTE "${output}")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${output}")
  endif()
  get_filename_component(folder "${output}" DIRECTORY)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND Quarvo::quarvo-art --make-palette --format=${format} ${options} --output "${output}"
      -- ${inputs}
    DEPENDS ${input_files} Quarvo::quarvo-art
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Making the palette ${output} (quarvo-art, ${format})"
    VERBATIM)
  # The palette's own target, which the targets of the outputs drawn with
  # it wait for (quarvo_add_art's TARGET does it), so that its command runs
  # once however many targets use it.
  file(RELATIVE_PATH relative "${CMAKE_BINARY_DIR}" "${output}")
  string(MAKE_C_IDENTIFIER "quarvo_palette_${relative}" palette_target)
  add_custom_target("${palette_target}" DEPENDS "${output}")
  set_property(GLOBAL PROPERTY "QUARVO_PALETTE_TARGET:${output}" "${palette_target}")
  if(DEFINED arg_OUTPUT_VARIABLE)
    set(${arg_OUTPUT_VARIABLE} "${output}" PARENT_SCOPE)
  endif()
  if(DEFINED arg_TARGET_VARIABLE)
    set(${arg_TARGET_VARIABLE} "${palette_target}" PARENT_SCOPE)
  endif()
endfunction()
# A map's name in the files of quarvo_add_cells, as quarvo-art makes it
# (each byte outside A-Z a-z 0-9 _ made _), in <out>.
function(_quarvo_map_name text out)
  string(REGEX REPLACE "[^A-Za-z0-9_]" "_" name "${text}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

function(quarvo_add_cells)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "OUTPUT;FORMAT;HEADER;NAME;ANIMATED;ALL_TILES;CHAR;PND;AUX;NO_FLIP;NO_DEDUP;CHAR_BASE;PALETTE_BASE;MAX_PALETTES;PLANE;MAP;KEY;BLACK_TRANSPARENT;ALPHA_THRESHOLD;REDUCE;COLOURS;DITHER;PALETTE;TARGET;OUTPUT_VARIABLE;HEADER_VARIABLE"
    "INPUTS;MAPS;LAYERS")
  string(REPLACE ";" " " call "quarvo_add_cells(${ARGV})")
  foreach(keyword ${arg_KEYWORDS_MISSING_VALUES})
    message(FATAL_ERROR "${call}: ${keyword} has no value")
  endforeach()
  if(arg_UNPARSED_ARGUMENTS)
    list(GET arg_UNPARSED_ARGUMENTS 0 first)
    message(FATAL_ERROR "${call}: \"${first}\" is no keyword of quarvo_add_cells")
  endif()
  if(NOT DEFINED arg_OUTPUT OR arg_OUTPUT STREQUAL "")
    message(FATAL_ERROR "${call}: OUTPUT is missing or empty")
  endif()
  if(NOT TARGET Quarvo::quarvo-art)
    message(FATAL_ERROR "${call}: quarvo-art is not installed")
  endif()
  # The run names what it read in a dependency file (--deps), which the
  # custom command's DEPFILE takes: Ninja has taken one since CMake 3.7,
  # the Makefile generators since 3.20, Visual Studio and Xcode since 3.21.
  if(CMAKE_VERSION VERSION_LESS 3.20 OR (CMAKE_VERSION VERSION_LESS 3.21 AND NOT CMAKE_GENERATOR MATCHES "Ninja|Makefiles"))
    message(FATAL_ERROR "${call}: needs CMake 3.20 or later with Ninja or Makefiles, 3.21 with "
      "another generator: the dependencies on the tile sets are a DEPFILE")
  endif()
  # The inputs: PNG images, or Tiled maps with the layers to write.
  if(DEFINED arg_INPUTS AND DEFINED arg_MAPS)
    message(FATAL_ERROR "${call}: give INPUTS (PNG images) or MAPS (Tiled maps), not both")
  endif()
  if(DEFINED arg_MAPS)
    set(kind MAPS)
    set(pattern "\\.(tmx|tmj|json)$")
    set(what "a Tiled map (.tmx, .tmj or .json)")
    if(NOT DEFINED arg_LAYERS)
      message(FATAL_ERROR "${call}: LAYERS is missing: name the tile layers to write, whose maps are "
        "the command's outputs")
    endif()
  elseif(DEFINED arg_INPUTS)
    set(kind INPUTS)
    set(pattern "\\.png$")
    set(what "a PNG image (.png)")
    foreach(keyword LAYERS ANIMATED ALL_TILES)
      if(DEFINED arg_${keyword})
        message(FATAL_ERROR "${call}: ${keyword} is for MAPS, Tiled maps: INPUTS are PNG images")
      endif()
    endforeach()
  else()
    message(FATAL_ERROR "${call}: INPUTS (PNG images) or MAPS (Tiled maps) is missing")
  endif()
  set(inputs "")
  foreach(input IN LISTS arg_${kind})
    string(TOLOWER "${input}" lower)
    if(NOT lower MATCHES "${pattern}")
      if(input MATCHES "^[A-Z_]+$")
        message(FATAL_ERROR "${call}: ${input} is no keyword of quarvo_add_cells (read as one of the "
          "${kind})")
      endif()
      message(FATAL_ERROR "${call}: ${kind} ${input} is not ${what}")
    endif()
    if(NOT IS_ABSOLUTE "${input}")
      set(input "${CMAKE_CURRENT_SOURCE_DIR}/${input}")
    endif()
    list(APPEND inputs "${input}")
  endforeach()

  set(format rgb)
  if(DEFINED arg_FORMAT)
    string(TOLOWER "${arg_FORMAT}" format)
    if(NOT format MATCHES "^(rgb|4bit|8bit)$")
      message(FATAL_ERROR "${call}: FORMAT is \"${arg_FORMAT}\"; it must be rgb (16-bit "
        "words), 4bit or 8bit (with a palette)")
    endif()
  endif()
  set(options "")
  set(form_CHAR "^(1x1|2x2)$")
  set(form_PND "^[12]$")
  set(form_AUX "^[01]$")
  set(form_CHAR_BASE "^(0[xX][0-9A-Fa-f]+|[0-9]+)$")
  set(form_PALETTE_BASE "^[0-9]+$")
  set(form_MAX_PALETTES "^[0-9]+$")
  set(form_PLANE "^(1x1|2x1|2x2)$")
  set(form_MAP "^(pages|rows)$")
  set(form_ALPHA_THRESHOLD "^[0-9]+$")
  set(form_COLOURS "^[0-9]+$")
  set(form_DITHER "^(none|ordered|diffusion)$")
  set(form_KEY "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
  foreach(pair CHAR:char PND:pnd AUX:aux CHAR_BASE:char-base PALETTE_BASE:palette-base
          MAX_PALETTES:max-palettes PLANE:plane MAP:map ALPHA_THRESHOLD:alpha-threshold
          COLOURS:colours DITHER:dither KEY:key)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 keyword)
    list(GET pair 1 option)
    if(DEFINED arg_${keyword})
      if(NOT arg_${keyword} MATCHES "${form_${keyword}}")
        message(FATAL_ERROR "${call}: ${keyword} is \"${arg_${keyword}}\"; see quarvo-art's "
          "--${option} for its values")
      endif()
      list(APPEND options "--${option}=${arg_${keyword}}")
    endif()
  endforeach()
  foreach(keyword HEADER ANIMATED ALL_TILES NO_FLIP NO_DEDUP BLACK_TRANSPARENT REDUCE)
    set(on_${keyword} FALSE)
    if(DEFINED arg_${keyword})
      _quarvo_boolean("${call}" ${keyword} "${arg_${keyword}}" on_${keyword})
    endif()
  endforeach()
  foreach(pair HEADER:header ALL_TILES:all-tiles NO_FLIP:no-flip NO_DEDUP:no-dedup
          BLACK_TRANSPARENT:black-transparent REDUCE:reduce)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 keyword)
    list(GET pair 1 option)
    if(on_${keyword})
      list(APPEND options "--${option}")
    endif()
  endforeach()
  set(palette_file "")
  if(DEFINED arg_PALETTE)
    set(palette_file "${arg_PALETTE}")
    if(NOT IS_ABSOLUTE "${palette_file}")
      set(palette_file "${CMAKE_CURRENT_SOURCE_DIR}/${palette_file}")
    endif()
    string(TOLOWER "${palette_file}" lower)
    if(lower MATCHES "\\.[ch]$")
      message(FATAL_ERROR "${call}: PALETTE ${arg_PALETTE} is C text, which quarvo-art does not read: "
        "give the palette's binary form (a .pal, as quarvo_add_palette writes for an OUTPUT not "
        "ending in .c)")
    endif()
    list(APPEND options "--palette=${palette_file}")
  endif()
  if(DEFINED arg_NAME)
    set(keywords @QUARVO_C_KEYWORD_WORDS@)
    if(NOT arg_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR arg_NAME IN_LIST keywords)
      message(FATAL_ERROR "${call}: NAME is \"${arg_NAME}\"; it must be a C identifier, "
        "not a keyword of C or C++")
    endif()
    list(APPEND options "--name=${arg_NAME}")
  endif()
  foreach(layer IN LISTS arg_LAYERS)
    list(APPEND options "--layer=${layer}")
  endforeach()

  # The files, named as quarvo-art names them: the output's path with its
  # last extension replaced; a map of each input (the set's path, - and the
  # input's stem; one PNG's map the set's path with .map) or of each layer
  # (- and the layer's name; with several maps, - the map's stem, - and the
  # layer's name, made a map's name).
  set(output "${arg_OUTPUT}")
  if(NOT IS_ABSOLUTE "${output}")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${output}")
  endif()
  get_filename_component(folder "${output}" DIRECTORY)
  get_filename_component(file "${output}" NAME)
  get_filename_component(stem "${output}" NAME_WLE)
  if(stem STREQUAL "" OR stem STREQUAL file)
    message(FATAL_ERROR "${call}: OUTPUT ${arg_OUTPUT} has no extension; give the data's name, as "
      "level.bin or level.c")
  endif()
  string(TOLOWER "${file}" lower)
  if(lower MATCHES "\\.c$")
    set(emit c)
  else()
    set(emit bin)
  endif()
  if(lower MATCHES "\\.(h|pal|map|tiles|anim|d)$")
    message(FATAL_ERROR "${call}: OUTPUT ${arg_OUTPUT} has the name of one of the other files; "
      "give the data's name, as level.bin or level.c")
  endif()
  set(base "${folder}/${stem}")
  set(outputs "${output}")
  set(header "")
  if(on_HEADER)
    set(header "${base}.h")
    list(APPEND outputs "${header}")
  endif()
  if(emit STREQUAL "bin")
    if(NOT format STREQUAL "rgb")
      list(APPEND outputs "${base}.pal")
    endif()
    set(names "")
    list(LENGTH inputs count)
    foreach(input IN LISTS arg_${kind})
      get_filename_component(input_stem "${input}" NAME_WLE)
      if(kind STREQUAL "INPUTS")
        list(APPEND names "${input_stem}")
      else()
        foreach(layer IN LISTS arg_LAYERS)
          if(count GREATER 1)
            list(APPEND names "${input_stem}-${layer}")
          else()
            list(APPEND names "${layer}")
          endif()
        endforeach()
      endif()
    endforeach()
    if(kind STREQUAL "INPUTS" AND count EQUAL 1)
      list(APPEND outputs "${base}.map")
    else()
      foreach(name IN LISTS names)
        _quarvo_map_name("${name}" name)
        list(APPEND outputs "${base}-${name}.map")
      endforeach()
    endif()
    if(kind STREQUAL "MAPS")
      list(APPEND outputs "${base}.tiles")
      if(on_ANIMATED)
        list(APPEND outputs "${base}.anim")
      endif()
    endif()
  endif()

  if(DEFINED arg_TARGET)
    _quarvo_check_target("${call}" "${arg_TARGET}")
  endif()

  set(depfile "${base}.d")
  set(check "")
  if(kind STREQUAL "MAPS" AND emit STREQUAL "bin")
    # quarvo-art writes the animations exactly where the tile sets have
    # some: a run that wrote them though ANIMATED is off, or none though it
    # is on, stops the build, whose outputs would not be the files written
    # (a build that never finds an output runs the command every time).
    if(on_ANIMATED)
      set(why "the tile sets have no animations: give no ANIMATED")
    else()
      set(why "the tile sets have animations: give ANIMATED ON")
    endif()
    set(check COMMAND "${CMAKE_COMMAND}" "-DQUARVO_DEPS=${depfile}" "-DQUARVO_FILE=${base}.anim"
      "-DQUARVO_WRITES=${on_ANIMATED}" "-DQUARVO_WHY=${why}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  endif()
  # The DEPFILE's paths are taken relative to the current binary folder,
  # where the command is run from (CMP0116; the inputs are given whole, so
  # that every path it names is). A policy set in a function holds in its
  # caller too: its own entry keeps it to this command, and leaves the
  # project's own custom commands as the project asked for.
  cmake_policy(PUSH)
  cmake_policy(SET CMP0116 NEW)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND Quarvo::quarvo-art --layout=cells --format=${format} --emit=${emit} ${options}
      --output "${output}" "--deps=${depfile}" -- ${inputs}
    ${check}
    DEPENDS ${inputs} ${palette_file} Quarvo::quarvo-art
    DEPFILE "${depfile}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    COMMENT "Converting ${arg_OUTPUT} (quarvo-art, cells, ${format})"
    VERBATIM)
  cmake_policy(POP)

  if(DEFINED arg_TARGET)
    _quarvo_attach("${arg_TARGET}" "${outputs}" "${header}" "${folder}" "${palette_file}")
  endif()
  if(DEFINED arg_OUTPUT_VARIABLE)
    set(${arg_OUTPUT_VARIABLE} "${output}" PARENT_SCOPE)
  endif()
  if(DEFINED arg_HEADER_VARIABLE)
    set(${arg_HEADER_VARIABLE} "${header}" PARENT_SCOPE)
  endif()
endfunction()
cmake_policy(POP)
