# The names no C file of quarvo-art may use (src/layout/c_keywords.txt), as one
# list for quarvo-art's check of its names and the CMake package's check of
# NAME: QUARVO_C_KEYWORDS, and generated/c_keywords.inc, the same as C++
# string literals.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/layout/c_keywords.txt")
file(STRINGS "${PROJECT_SOURCE_DIR}/src/layout/c_keywords.txt" quarvo_keyword_lines)
set(QUARVO_C_KEYWORDS "")
set(quarvo_keyword_literals "")
foreach(line IN LISTS quarvo_keyword_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCHALL "[A-Za-z0-9_]+" words "${line}")
  foreach(word IN LISTS words)
    list(APPEND QUARVO_C_KEYWORDS "${word}")
    string(APPEND quarvo_keyword_literals "    \"${word}\",\n")
  endforeach()
endforeach()
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/c_keywords.inc"
  CONTENT "// Made by cmake/keywords.cmake from src/layout/c_keywords.txt.\n${quarvo_keyword_literals}")
string(REPLACE ";" " " QUARVO_C_KEYWORD_WORDS "${QUARVO_C_KEYWORDS}")
