# The Windows CPUs hi is built for, from cmake/windows-cpus.txt, one row each, read by column name,
# as cmake/LinuxArchitectures.cmake reads the Linux architectures. Each CPU's toolchain file finds
# its row by its triple (cmake/toolchains/windows-llvm.cmake).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/Tables.cmake)
set(HI_WINDOWS_CPUS_TABLE ${CMAKE_CURRENT_LIST_DIR}/windows-cpus.txt)

# The table: HI_WINDOWS_CPUS, winget's names in the table's order, and for each name and column
# HI_WINDOWS_<name>_<COLUMN> (upper case, - as _).
hi_read_table(${HI_WINDOWS_CPUS_TABLE} cpu HI_WINDOWS_CPUS HI_WINDOWS_CPU_COLUMNS HI_WINDOWS)

# Sets <prefix>_<COLUMN> for each column of the CPU winget calls `name` (<prefix>_PRESET,
# <prefix>_ZIP, ...), - read as empty.
macro(hi_windows_cpu name prefix)
  hi_table_row(HI_WINDOWS HI_WINDOWS_CPUS HI_WINDOWS_CPU_COLUMNS "Windows CPU (cmake/windows-cpus.txt)" ${name} ${prefix})
endmacro()

# Sets `variable` to winget's name for the CPU whose row has `triple`; fails where no row has it.
function(hi_windows_cpu_of_triple triple variable)
  foreach(name IN LISTS HI_WINDOWS_CPUS)
    if(HI_WINDOWS_${name}_TRIPLE STREQUAL triple)
      set(${variable} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no row of cmake/windows-cpus.txt has the triple ${triple}")
endfunction()
