# The Linux architectures hi is built for, one row each:
#   Debian's name | the CPU's directory under src/platform/linux (CMAKE_SYSTEM_PROCESSOR) |
#   Debian's cross-compiler triplet (g++-<triplet>) | the qemu-user emulator that runs it here |
#   the machine as readelf names it | the CPU in the tarball's name | the architecture in the RPM's name |
#   what the compiler predefines when it builds for it (a preprocessor condition)
# A build makes the architecture that its compiler targets (hi_compiler_architecture); on any of them
# the others are cross builds (cmake/toolchains/), with Debian's cross compilers.
set(HI_LINUX_ARCHITECTURES
  "amd64|x86_64|x86_64-linux-gnu|qemu-x86_64|Advanced Micro Devices X86-64|x86_64|x86_64|defined(__x86_64__) && !defined(__ILP32__)"
  "arm64|aarch64|aarch64-linux-gnu|qemu-aarch64|AArch64|aarch64|aarch64|defined(__aarch64__) && defined(__LP64__) && !defined(__AARCH64EB__)"
  "armel|arm|arm-linux-gnueabi|qemu-arm|ARM|armel|armv5tel|defined(__arm__) && !defined(__ARMEB__) && !defined(__ARM_PCS_VFP)"
  "armhf|arm|arm-linux-gnueabihf|qemu-arm|ARM|armhf|armv7hl|defined(__arm__) && !defined(__ARMEB__) && defined(__ARM_PCS_VFP)"
  "i386|i686|i686-linux-gnu|qemu-i386|Intel 80386|i686|i686|defined(__i386__)"
  "mips64el|mips64|mips64el-linux-gnuabi64|qemu-mips64el|MIPS R3000|mips64el|mips64el|defined(__mips64) && defined(__MIPSEL__) && _MIPS_SIM == _ABI64"
  "ppc64el|ppc64le|powerpc64le-linux-gnu|qemu-ppc64le|PowerPC64|ppc64le|ppc64le|defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)"
  "riscv64|riscv64|riscv64-linux-gnu|qemu-riscv64|RISC-V|riscv64|riscv64|defined(__riscv) && __riscv_xlen == 64"
  "s390x|s390x|s390x-linux-gnu|qemu-s390x|IBM S/390|s390x|s390x|defined(__s390x__)")

# Sets <prefix>_CPU, _TRIPLET, _QEMU, _MACHINE, _PACKAGE_CPU and _RPM_ARCH for the architecture Debian
# calls `name`.
function(hi_linux_architecture name prefix)
  foreach(row IN LISTS HI_LINUX_ARCHITECTURES)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 debian_name)
    if(debian_name STREQUAL name)
      list(GET fields 1 cpu)
      list(GET fields 2 triplet)
      list(GET fields 3 qemu)
      list(GET fields 4 machine)
      list(GET fields 5 package_cpu)
      list(GET fields 6 rpm_arch)
      set(${prefix}_CPU "${cpu}" PARENT_SCOPE)
      set(${prefix}_TRIPLET "${triplet}" PARENT_SCOPE)
      set(${prefix}_QEMU "${qemu}" PARENT_SCOPE)
      set(${prefix}_MACHINE "${machine}" PARENT_SCOPE)
      set(${prefix}_PACKAGE_CPU "${package_cpu}" PARENT_SCOPE)
      set(${prefix}_RPM_ARCH "${rpm_arch}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no Linux architecture called ${name} (cmake/LinuxArchitectures.cmake)")
endfunction()

# Sets `variable` to Debian's name for the architecture that the C++ compiler, with the flags it
# is given, builds for: the one row whose condition its preprocessor finds true. Fails, naming
# the compiler's own target, when no row or more than one matches.
function(hi_compiler_architecture variable)
  set(probe "")
  foreach(row IN LISTS HI_LINUX_ARCHITECTURES)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 debian_name)
    list(GET fields 7 condition)
    # In quotes, as some compilers predefine a CPU's name as a macro (i386).
    string(APPEND probe "#if ${condition}\nhi-architecture \"${debian_name}\"\n#endif\n")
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
                        "macros match ${count} of the architectures in cmake/LinuxArchitectures.cmake (${found}), "
                        "not one. ${errors}")
  endif()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# The others, built here with Debian's cross compilers, by Debian's name.
function(hi_other_architectures native variable)
  set(others "")
  foreach(row IN LISTS HI_LINUX_ARCHITECTURES)
    string(REGEX MATCH "^[^|]+" debian_name "${row}")
    if(NOT debian_name STREQUAL native)
      list(APPEND others ${debian_name})
    endif()
  endforeach()
  set(${variable} ${others} PARENT_SCOPE)
endfunction()
