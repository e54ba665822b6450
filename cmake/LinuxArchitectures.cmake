# The Linux architectures hi is built for, from cmake/linux-architectures.txt, one row each, read by
# column name. A build makes the architecture that its compiler targets (hi_compiler_architecture);
# on any of them the others are cross builds (cmake/toolchains/linux-cross.cmake), with Debian's
# cross compilers.
include(${CMAKE_CURRENT_LIST_DIR}/Tables.cmake)
set(HI_LINUX_ARCHITECTURES_TABLE ${CMAKE_CURRENT_LIST_DIR}/linux-architectures.txt)

# The table: HI_LINUX_ARCHITECTURES, Debian's names in the table's order, and for each name and
# column HI_LINUX_<name>_<COLUMN> (upper case, - as _).
hi_read_table(${HI_LINUX_ARCHITECTURES_TABLE} architecture HI_LINUX_ARCHITECTURES HI_LINUX_ARCHITECTURE_COLUMNS
              HI_LINUX)

# Sets <prefix>_<COLUMN> for each column of the architecture Debian calls `name` (<prefix>_CPU,
# <prefix>_TRIPLET, <prefix>_QEMU, ...), - read as empty.
macro(hi_linux_architecture name prefix)
  hi_table_row(HI_LINUX HI_LINUX_ARCHITECTURES HI_LINUX_ARCHITECTURE_COLUMNS
               "Linux architecture (cmake/linux-architectures.txt)" ${name} ${prefix})
endmacro()

# Sets `variable` to Debian's name for the architecture that the C++ compiler, with the flags it
# is given, builds for: the one row whose condition its preprocessor finds true. Fails, naming
# the compiler's own target, when no row or more than one matches.
function(hi_compiler_architecture variable)
  set(probe "")
  foreach(name IN LISTS HI_LINUX_ARCHITECTURES)
    # In quotes, as some compilers predefine a CPU's name as a macro (i386).
    string(APPEND probe "#if ${HI_LINUX_${name}_PREDEFINED}\nhi-architecture \"${name}\"\n#endif\n")
  endforeach()
  set(probe_file ${CMAKE_BINARY_DIR}/CMakeFiles/hi-architecture.cpp)
  file(WRITE ${probe_file} "${probe}")
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} -E -P ${probe_file}
                  OUTPUT_VARIABLE preprocessed ERROR_VARIABLE errors RESULT_VARIABLE status)
  string(REGEX MATCHALL "hi-architecture \"[a-z0-9]+\"" found "${preprocessed}")
  list(TRANSFORM found REPLACE "hi-architecture \"([a-z0-9]+)\"" "\\1")
  list(LENGTH found count)
  if(NOT status EQUAL 0 OR NOT count EQUAL 1)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE target OUTPUT_STRIP_TRAILING_WHITESPACE)
    message(FATAL_ERROR "hi is not built for the target of ${CMAKE_CXX_COMPILER} (${target}): its predefined "
                        "macros match ${count} of the architectures in cmake/linux-architectures.txt (${found}), "
                        "not one. ${errors}")
  endif()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/DebianReleases.cmake)

# Sets `variable` to the architectures whose compilers the Debian release `codename` has: from
# their first-release to their last-release, in the table of releases' order. All of them, for a
# release that table lacks.
function(hi_linux_architectures_on codename variable)
  hi_debian_codenames(releases)
  list(FIND releases "${codename}" here)
  set(built "")
  foreach(name IN LISTS HI_LINUX_ARCHITECTURES)
    list(FIND releases "${HI_LINUX_${name}_FIRST_RELEASE}" first)
    list(FIND releases "${HI_LINUX_${name}_LAST_RELEASE}" last)
    if(here LESS 0 OR (first LESS_EQUAL here AND (last LESS 0 OR here LESS_EQUAL last)))
      list(APPEND built ${name})
    endif()
  endforeach()
  set(${variable} ${built} PARENT_SCOPE)
endfunction()

# The others that this machine's Debian release builds, here with its cross compilers, by Debian's
# name.
function(hi_other_architectures native variable)
  hi_this_debian_codename(codename)
  hi_linux_architectures_on("${codename}" others)
  list(REMOVE_ITEM others ${native})
  set(${variable} ${others} PARENT_SCOPE)
endfunction()
