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

# The emulated Wine roots, from cmake/wine-roots.txt: HI_WINE_ROOT_NAMES, and for each root and
# column HI_WINE_ROOT_<name>_<COLUMN>. Each root a CPU's row names is one of them, and a CPU's MSI
# installs in a root of its own unless the machine's own Wine runs that CPU.
set(HI_WINE_ROOTS_TABLE ${CMAKE_CURRENT_LIST_DIR}/wine-roots.txt)
hi_read_table(${HI_WINE_ROOTS_TABLE} root HI_WINE_ROOT_NAMES HI_WINE_ROOT_COLUMNS HI_WINE_ROOT)
foreach(name IN LISTS HI_WINDOWS_CPUS)
  foreach(column WINE_ROOT MSI_ROOT)
    set(root "${HI_WINDOWS_${name}_${column}}")
    if(NOT root STREQUAL "-" AND NOT root IN_LIST HI_WINE_ROOT_NAMES)
      string(TOLOWER ${column} heading)
      string(REPLACE "_" "-" heading ${heading})
      message(FATAL_ERROR "cmake/windows-cpus.txt: the ${name} CPU's ${heading} is ${root}, "
                          "which is no row of cmake/wine-roots.txt")
    endif()
  endforeach()
  set(msi_root "${HI_WINDOWS_${name}_MSI_ROOT}")
  if(HI_WINDOWS_${name}_MSI STREQUAL "yes" AND msi_root STREQUAL "-" AND NOT HI_WINDOWS_${name}_WINE_ROOT STREQUAL "-")
    message(FATAL_ERROR "cmake/windows-cpus.txt: the ${name} CPU has an MSI but no msi-root to install it in")
  elseif(NOT HI_WINDOWS_${name}_MSI STREQUAL "yes" AND NOT msi_root STREQUAL "-")
    message(FATAL_ERROR "cmake/windows-cpus.txt: the ${name} CPU has no MSI, but its msi-root is ${msi_root}")
  endif()
endforeach()
