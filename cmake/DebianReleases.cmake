# The Debian releases of cmake/debian-releases.txt, oldest first, read by column name, and this
# machine's.
set(HI_DEBIAN_RELEASES_TABLE ${CMAKE_CURRENT_LIST_DIR}/debian-releases.txt)

# Sets `variable` to the table's codenames, oldest first.
function(hi_debian_codenames variable)
  file(STRINGS ${HI_DEBIAN_RELEASES_TABLE} rows REGEX "^[a-z]")
  list(TRANSFORM rows REPLACE "[ \t].*" "")
  set(${variable} ${rows} PARENT_SCOPE)
endfunction()

# Sets `variable` to this machine's Debian codename (VERSION_CODENAME), or "" where it has none.
function(hi_this_debian_codename variable)
  set(codename "")
  if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release codename REGEX "^VERSION_CODENAME=")
    string(REGEX REPLACE "^VERSION_CODENAME=\"?([^\"]*)\"?$" "\\1" codename "${codename}")
  endif()
  set(${variable} "${codename}" PARENT_SCOPE)
endfunction()

# Sets `variable` to the release `codename`'s `column` ("llvm", ...), or "" when the table has no
# row for it.
function(hi_debian_release_fact codename column variable)
  set(value "")
  # The table's columns by name, from its heading line ("# codename llvm ...").
  file(STRINGS ${HI_DEBIAN_RELEASES_TABLE} heading REGEX "^# codename[ \t]")
  string(REGEX REPLACE "^#[ \t]+" "" heading "${heading}")
  string(REGEX REPLACE "[ \t]+" ";" columns "${heading}")
  list(FIND columns ${column} index)
  if(index LESS 0)
    message(FATAL_ERROR "no column ${column} in ${HI_DEBIAN_RELEASES_TABLE}")
  endif()
  file(STRINGS ${HI_DEBIAN_RELEASES_TABLE} rows REGEX "^[a-z]")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "[ \t]+" ";" cells "${row}")
    list(GET cells 0 row_codename)
    if(codename AND row_codename STREQUAL codename)
      list(GET cells ${index} value)
    endif()
  endforeach()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()
