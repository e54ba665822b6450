# The project's tables (cmake/linux-architectures.txt, cmake/windows-cpus.txt,
# cmake/wine-roots.txt): rows of cells separated by |, after a heading row of the columns' names
# that starts with "# KEY |".
include_guard(GLOBAL)

# Reads TABLE, whose first column is KEY: sets NAMES to the rows' keys in the table's order,
# COLUMNS to the columns' names (upper case, - as _), and for each key and column
# <CELL_PREFIX>_<key>_<COLUMN> to its cell, all in the caller's scope.
function(hi_read_table table key names_variable columns_variable cell_prefix)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines)
  set(columns "")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^# ${key} *\\|")
      string(REGEX REPLACE "^# *" "" line "${line}")
      string(REPLACE "|" ";" headings "${line}")
      foreach(heading IN LISTS headings)
        string(STRIP "${heading}" heading)
        string(TOUPPER "${heading}" heading)
        string(REPLACE "-" "_" heading "${heading}")
        list(APPEND columns ${heading})
      endforeach()
    elseif(NOT line MATCHES "^#" AND NOT line STREQUAL "")
      # The cells hold no ;, and a | only as a column's end.
      string(REPLACE "|" ";" cells "${line}")
      list(LENGTH columns count)
      list(LENGTH cells found)
      if(NOT found EQUAL count)
        message(FATAL_ERROR "${table}: ${found} columns, not ${count}, in: ${line}")
      endif()
      list(GET cells 0 name)
      string(STRIP "${name}" name)
      list(APPEND names ${name})
      math(EXPR last "${count} - 1")
      foreach(index RANGE ${last})
        list(GET columns ${index} column)
        list(GET cells ${index} cell)
        string(STRIP "${cell}" cell)
        set(${cell_prefix}_${name}_${column} "${cell}" PARENT_SCOPE)
      endforeach()
    endif()
  endforeach()
  if(NOT columns)
    message(FATAL_ERROR "${table} has no heading row (# ${key} | ...)")
  endif()
  set(${names_variable} ${names} PARENT_SCOPE)
  set(${columns_variable} ${columns} PARENT_SCOPE)
endfunction()

# Sets <prefix>_<COLUMN>, in the caller's scope, for each column of the row keyed `name` of the
# table read into CELL_PREFIX, NAMES and COLUMNS, - read as empty; fails, saying `what` the table
# holds, where no row has that key. Each table's own reader is a macro around it, so that the
# cells reach that reader's caller.
function(hi_table_row cell_prefix names_variable columns_variable what name prefix)
  if(NOT name IN_LIST ${names_variable})
    message(FATAL_ERROR "no ${what} called ${name}")
  endif()
  foreach(column IN LISTS ${columns_variable})
    set(value "${${cell_prefix}_${name}_${column}}")
    if(value STREQUAL "-")
      set(value "")
    endif()
    set(${prefix}_${column} "${value}" PARENT_SCOPE)
  endforeach()
endfunction()
