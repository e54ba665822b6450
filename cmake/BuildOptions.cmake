# hi_warnings: the warning set every target of ours compiles with.
add_library(hi_warnings INTERFACE)
target_compile_options(hi_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wcast-align
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>
  $<$<BOOL:${HI_WARNINGS_AS_ERRORS}>:-Werror>)

# hi_program_options: how the program itself is built. Its whole cost is start-up, so nothing
# is linked that runs code before main: no exceptions (their emergency pool is allocated
# at start-up), no RTTI, no iostreams.
add_library(hi_program_options INTERFACE)
target_link_libraries(hi_program_options INTERFACE hi_warnings)
target_compile_options(hi_program_options INTERFACE -fno-exceptions -fno-rtti)

# hi_linkage: static where HI_STATIC asks for it, so the binary needs no runtime libraries on
# the machine it lands on and skips the dynamic loader's work at start-up.
add_library(hi_linkage INTERFACE)
if(HI_STATIC)
  target_link_options(hi_linkage INTERFACE -static)
endif()
