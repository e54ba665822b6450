# The Linux architectures hi is built for, one row each:
#   Debian's name | the CPU's directory under src/platform/linux (CMAKE_SYSTEM_PROCESSOR) |
#   Debian's cross-compiler triplet (g++-<triplet>) | the qemu-user emulator that runs it here |
#   the machine as readelf names it | the CPU in the tarball's name | the architecture in the RPM's name
# amd64 is the machine this project builds on; the others are cross builds (cmake/toolchains/).
set(HI_LINUX_ARCHITECTURES
  "amd64|x86_64|x86_64-linux-gnu||Advanced Micro Devices X86-64|x86_64|x86_64"
  "arm64|aarch64|aarch64-linux-gnu|qemu-aarch64|AArch64|aarch64|aarch64"
  "armel|arm|arm-linux-gnueabi|qemu-arm|ARM|armel|armv5tel"
  "armhf|arm|arm-linux-gnueabihf|qemu-arm|ARM|armhf|armv7hl"
  "i386|i686|i686-linux-gnu|qemu-i386|Intel 80386|i686|i686"
  "mips64el|mips64|mips64el-linux-gnuabi64|qemu-mips64el|MIPS R3000|mips64el|mips64el"
  "ppc64el|ppc64le|powerpc64le-linux-gnu|qemu-ppc64le|PowerPC64|ppc64le|ppc64le"
  "riscv64|riscv64|riscv64-linux-gnu|qemu-riscv64|RISC-V|riscv64|riscv64"
  "s390x|s390x|s390x-linux-gnu|qemu-s390x|IBM S/390|s390x|s390x")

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

# The cross-built ones, by Debian's name.
set(HI_CROSS_ARCHITECTURES "")
foreach(row IN LISTS HI_LINUX_ARCHITECTURES)
  string(REGEX MATCH "^[^|]+" debian_name "${row}")
  if(NOT debian_name STREQUAL "amd64")
    list(APPEND HI_CROSS_ARCHITECTURES ${debian_name})
  endif()
endforeach()
