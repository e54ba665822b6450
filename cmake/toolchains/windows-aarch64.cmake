# Windows on ARM64. Debian has no mingw-w64 runtime for it, only headers that serve every CPU
# (the x86-64 package's are the same files), so only the programs without a C runtime are built.
set(HI_WINDOWS_CPU aarch64)
set(HI_WINDOWS_HEADERS_CPU x86_64)
set(HI_WINDOWS_C_RUNTIME OFF)
set(HI_WINDOWS_DLLTOOL_MACHINE arm64)
set(HI_WINDOWS_LINK_OPTIONS -Wl,--high-entropy-va)
# With no runtime to link a program against, CMake checks the compilers by building a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
include(${CMAKE_CURRENT_LIST_DIR}/windows-llvm.cmake)
