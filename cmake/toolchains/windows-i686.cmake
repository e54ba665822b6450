# Windows on 32-bit x86: Debian's mingw-w64 headers and runtime for it. Symbols carry a leading
# underscore, and the stdcall functions of Windows an @ and their arguments' size.
set(HI_WINDOWS_CPU i686)
set(HI_WINDOWS_HEADERS_CPU i686)
set(HI_WINDOWS_C_RUNTIME ON)
set(HI_WINDOWS_DLLTOOL_MACHINE i386)
set(HI_WINDOWS_SYMBOL_PREFIX _)
set(HI_WINDOWS_STDCALL ON)
# No structured exception handler anywhere in it, said in the header (NO_SEH), as a SafeSEH check wants
# of an image without a handler table.
set(HI_WINDOWS_LINK_OPTIONS -Wl,--no-seh)
include(${CMAKE_CURRENT_LIST_DIR}/windows-llvm.cmake)
