# Writes the Make rules, quarvo.mk, from quarvo.mk.in into the binary folder.
# The rules name the C arrays with one $(subst) for every byte from 1 to 255
# that cannot stand in a C identifier, the line feed left out (no name in a
# Makefile holds one). Those bytes are written in here, so that the template
# stays plain text; the few that Make reads specially in a function's
# argument come from the variables the rules define, and a control byte
# follows an empty variable, so that Make does not take it for the blank
# before the argument.
set(QUARVO_MK_IDENTIFIER_SUBSTS "$(1)")
foreach(code RANGE 1 255)
  string(ASCII ${code} byte)
  if(code EQUAL 10 OR byte MATCHES "^[A-Za-z0-9_]$")
    continue()
  endif()
  if(code EQUAL 9)
    set(byte "$(quarvo_tab)")
  elseif(code EQUAL 32)
    set(byte "$(quarvo_space)")
  elseif(code EQUAL 35)
    set(byte "$(quarvo_hash)")
  elseif(code EQUAL 36)
    set(byte "$$")
  elseif(code EQUAL 40)
    set(byte "$(quarvo_open)")
  elseif(code EQUAL 41)
    set(byte "$(quarvo_close)")
  elseif(code EQUAL 44)
    set(byte "$(quarvo_comma)")
  elseif(code LESS 32 OR code EQUAL 127)
    set(byte "$(quarvo_empty)${byte}")
  endif()
  set(QUARVO_MK_IDENTIFIER_SUBSTS "$(subst ${byte},_,${QUARVO_MK_IDENTIFIER_SUBSTS})")
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/quarvo.mk.in" "${CMAKE_CURRENT_BINARY_DIR}/quarvo.mk" @ONLY)
unset(QUARVO_MK_IDENTIFIER_SUBSTS)
