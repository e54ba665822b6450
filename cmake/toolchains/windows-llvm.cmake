# Cross builds for Windows with Debian's LLVM (the newest on the machine, cmake/LLVM.cmake): clang
# compiles and lld links, as it can write the load-configuration directory that GNU ld cannot. Each CPU's
# toolchain file sets, then includes this one:
#   HI_WINDOWS_CPU           the CPU of the target triple <cpu>-w64-mingw32
#   HI_WINDOWS_HEADERS_CPU   whose Debian mingw-w64 headers and GCC runtime serve it
#   HI_WINDOWS_C_RUNTIME     whether Debian has a C and C++ runtime for it, to link the test
#                            helpers and the benchmark's floor.exe (hi.exe itself needs none)
#   HI_WINDOWS_DLLTOOL_MACHINE  llvm-dlltool's name for the CPU, for KERNEL32's import library
#   HI_WINDOWS_LINK_OPTIONS  the CPU's own hardening options for the link
#   HI_WINDOWS_SYMBOL_PREFIX what the CPU's C names start with in the object files, if anything
#   HI_WINDOWS_STDCALL       whether Windows' functions' names carry stdcall's @ and argument size
# The rest is the CPU's row of cmake/windows-cpus.txt, found by its triple: HI_WINDOWS_CPU_KEY,
# winget's name for it, and HI_WINDOWS_CPU_NAME, the CPU as Windows users name it (the zip's
# README.txt), HI_WINDOWS_PACKAGE_SUFFIX, the end of its zip's name, hi-<version>-<suffix>.zip.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${HI_WINDOWS_CPU})
set(HI_WINDOWS_TRIPLE ${HI_WINDOWS_CPU}-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/../WindowsCpus.cmake)
hi_windows_cpu_of_triple(${HI_WINDOWS_TRIPLE} HI_WINDOWS_CPU_KEY)
hi_windows_cpu(${HI_WINDOWS_CPU_KEY} row)
set(HI_WINDOWS_CPU_NAME ${row_NAME})
set(HI_WINDOWS_PACKAGE_SUFFIX ${row_ZIP})
set(headers_triple ${HI_WINDOWS_HEADERS_CPU}-w64-mingw32)

# Called in LLVM's own directory, where clang finds lld (-fuse-ld=lld) and llvm-windres finds
# clang to preprocess with.
include(${CMAKE_CURRENT_LIST_DIR}/../LLVM.cmake)
hi_require_llvm(HI_LLVM_BIN)
set(CMAKE_C_COMPILER ${HI_LLVM_BIN}/clang)
set(CMAKE_CXX_COMPILER ${HI_LLVM_BIN}/clang++)
set(CMAKE_C_COMPILER_TARGET ${HI_WINDOWS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${HI_WINDOWS_TRIPLE})
set(CMAKE_ASM_COMPILER ${HI_LLVM_BIN}/clang)
set(CMAKE_ASM_COMPILER_TARGET ${HI_WINDOWS_TRIPLE})
set(CMAKE_RC_COMPILER ${HI_LLVM_BIN}/llvm-windres)
set(CMAKE_AR ${HI_LLVM_BIN}/llvm-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${HI_LLVM_BIN}/llvm-ranlib CACHE FILEPATH "")
# LLVM's strip keeps the PE header's time stamp as the link wrote it (none); GNU strip would
# write today's.
set(CMAKE_STRIP ${HI_LLVM_BIN}/llvm-strip CACHE FILEPATH "")
set(HI_DLLTOOL ${HI_LLVM_BIN}/llvm-dlltool)

# Debian's mingw-w64 headers, and GCC's C++ headers and runtime for it, which clang does not find
# itself: those of the newest mingw-w64 GCC (the POSIX threads flavour) on the machine.
file(GLOB gcc_versions LIST_DIRECTORIES true /usr/lib/gcc/${headers_triple}/*-posix)
if(NOT gcc_versions)
  message(FATAL_ERROR "No mingw-w64 GCC for ${headers_triple} under /usr/lib/gcc/${headers_triple}/*-posix: "
                      "the Windows build needs Debian's g++-mingw-w64-*-posix (scripts/test installs it).")
endif()
list(SORT gcc_versions COMPARE NATURAL ORDER DESCENDING)
list(GET gcc_versions 0 mingw_gcc)
set(gcc_headers ${mingw_gcc}/include/c++)
set(common_flags "-isystem /usr/${headers_triple}/include")
set(CMAKE_C_FLAGS_INIT "${common_flags}")
set(CMAKE_ASM_FLAGS_INIT "${common_flags}")
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${gcc_headers} -isystem ${gcc_headers}/${headers_triple} -isystem ${gcc_headers}/backward ${common_flags}")
set(CMAKE_RC_FLAGS_INIT "--target=${HI_WINDOWS_TRIPLE} -I/usr/${headers_triple}/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${mingw_gcc} -L/usr/${headers_triple}/lib")

set(CMAKE_FIND_ROOT_PATH /usr/${headers_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
