# Windows on x86-64: Debian's mingw-w64 headers and runtime for it, a 64-bit address space with
# high-entropy ASLR, and Intel CET shadow-stack compatibility.
set(HI_WINDOWS_CPU x86_64)
set(HI_WINDOWS_HEADERS_CPU x86_64)
set(HI_WINDOWS_C_RUNTIME ON)
set(HI_WINDOWS_DLLTOOL_MACHINE i386:x86-64)
set(HI_WINDOWS_LINK_OPTIONS -Wl,--high-entropy-va -Wl,-Xlink=-cetcompat)
include(${CMAKE_CURRENT_LIST_DIR}/windows-llvm.cmake)
