# Writes the Make rules, quarvo.mk, from quarvo.mk.in into the binary folder.
# The rules name the C arrays with one $(subst) for every byte from 1 to 255
# that cannot stand in a C identifier, the line feed left out (no name in a
# Makefile holds one): a chain of variables, each the $(subst) of one byte
# applied to the one before, which Make expands far faster than the same
# substitutions nested in one line. Most names hold nothing but letters,
# digits, _, - and .: a shorter chain that deletes those finds them (blanks
# become ! first, so that none is taken for nothing), and for them only - and
# . are replaced. The bytes are written in here, so that the template stays
# plain text; the few that Make reads specially in a function's argument
# come from the variables the rules define, and a control byte follows an
# empty variable, so that Make does not take it for the blank before the
# argument.
function(quarvo_mk_byte code out)
  string(ASCII ${code} byte)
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
  set(${out} "${byte}" PARENT_SCOPE)
endfunction()

set(QUARVO_MK_IDENTIFIER_SUBSTS "")
# Every byte that cannot stand in an identifier becomes _.
set(previous "$(1)")
set(step 0)
foreach(code RANGE 1 255)
  string(ASCII ${code} byte)
  if(code EQUAL 10 OR byte MATCHES "^[A-Za-z0-9_]$")
    continue()
  endif()
  quarvo_mk_byte(${code} byte)
  math(EXPR step "${step} + 1")
  string(APPEND QUARVO_MK_IDENTIFIER_SUBSTS "quarvo_identifier_${step} = $(subst ${byte},_,${previous})\n")
  set(previous "$(quarvo_identifier_${step})")
endforeach()
set(every_byte "${previous}")
# What is left of a name without its letters, digits, _, - and ., the
# blanks (tab, vertical tab, form feed, carriage return, space) made ! so
# that they are left.
set(previous "$(1)")
set(step 0)
foreach(code 9 11 12 13 32)
  quarvo_mk_byte(${code} byte)
  math(EXPR step "${step} + 1")
  string(APPEND QUARVO_MK_IDENTIFIER_SUBSTS "quarvo_identifier_rest_${step} = $(subst ${byte},!,${previous})\n")
  set(previous "$(quarvo_identifier_rest_${step})")
endforeach()
foreach(code RANGE 1 255)
  string(ASCII ${code} byte)
  if(NOT byte MATCHES "^[-A-Za-z0-9_.]$")
    continue()
  endif()
  math(EXPR step "${step} + 1")
  string(APPEND QUARVO_MK_IDENTIFIER_SUBSTS "quarvo_identifier_rest_${step} = $(subst ${byte},,${previous})\n")
  set(previous "$(quarvo_identifier_rest_${step})")
endforeach()
string(APPEND QUARVO_MK_IDENTIFIER_SUBSTS
  "quarvo_identifier_bytes = $(if ${previous},${every_byte},$(subst -,_,$(subst .,_,$(1))))")
configure_file("${CMAKE_CURRENT_LIST_DIR}/quarvo.mk.in" "${CMAKE_CURRENT_BINARY_DIR}/quarvo.mk" @ONLY)
unset(QUARVO_MK_IDENTIFIER_SUBSTS)
unset(previous)
unset(every_byte)
unset(step)
