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

# On Linux, what differs from CPU to CPU is kept in src/platform/linux/<cpu>/: the system-call
# statement and process entry (cpu.hpp), and the build options of that CPU (cpu.cmake).
if(NOT WIN32)
  set(HI_LINUX_CPU_DIR ${PROJECT_SOURCE_DIR}/src/platform/linux/${HI_ARCHITECTURE_CPU})
  if(NOT EXISTS ${HI_LINUX_CPU_DIR}/cpu.hpp)
    message(FATAL_ERROR "no Linux platform code for the CPU ${HI_ARCHITECTURE_CPU} (src/platform/linux/<cpu>/)")
  endif()
  # Where the stack protector's guard is, from the architecture's row of the table: off the thread
  # pointer, at an offset that cpu.cmake spells into the compiler's options and that the start
  # code is told of, or a global one.
  if(HI_ARCHITECTURE_GUARD MATCHES "^tp([+-][0-9]+)$")
    math(EXPR HI_CPU_GUARD_FROM_THREAD_POINTER "${CMAKE_MATCH_1}")
  elseif(NOT HI_ARCHITECTURE_GUARD STREQUAL "global")
    message(FATAL_ERROR "the guard of ${HI_ARCHITECTURE} is \"${HI_ARCHITECTURE_GUARD}\" in "
                        "cmake/linux-architectures.txt: global, or tp and an offset (tp+0, tp-28688)")
  endif()
  # The kind of relative relocation that the CPU's start code applies itself, where the compiler
  # leaves some: the table's relocation column.
  set(HI_CPU_RELATIVE_RELOCATION ${HI_ARCHITECTURE_RELOCATION})
  include(${HI_LINUX_CPU_DIR}/cpu.cmake)
  # The compiler's options must put the guard where the table says the start code seeds it.
  string(JOIN " " guard_options ${HI_CPU_NO_RUNTIME_OPTIONS})
  if((HI_ARCHITECTURE_GUARD STREQUAL "global" AND guard_options MATCHES "-mstack-protector-guard=(tls|sysreg)")
     OR (NOT HI_ARCHITECTURE_GUARD STREQUAL "global" AND guard_options MATCHES "-mstack-protector-guard=global"))
    message(FATAL_ERROR "${HI_LINUX_CPU_DIR}/cpu.cmake's options (${guard_options}) put the stack protector's "
                        "guard elsewhere than ${HI_ARCHITECTURE}'s row of cmake/linux-architectures.txt says "
                        "(${HI_ARCHITECTURE_GUARD})")
  endif()
  # Where the CPU's stack protector reads its guard off the thread pointer: the table states it
  # once, for the compiler's options and for the start code that puts the guard there.
  if(DEFINED HI_CPU_GUARD_FROM_THREAD_POINTER)
    add_compile_definitions(HI_GUARD_FROM_THREAD_POINTER=${HI_CPU_GUARD_FROM_THREAD_POINTER})
  endif()
  # Likewise the kind of relocation that the CPU's start code applies itself, where it has one: by
  # its name, for the check that the link left no other (CheckNoRelocations.cmake), and as that
  # name's number in <elf.h>, for the start code (relocations.hpp).
  if(HI_CPU_RELATIVE_RELOCATION)
    add_compile_definitions(HI_RELATIVE_RELOCATION=${HI_CPU_RELATIVE_RELOCATION})
  endif()
endif()

# The platform's standard protections, for everything built here: position-independent code,
# stack protector, fortified C library calls (where optimisation lets them work), read-only
# relocations bound at start-up and a non-executable stack; on Windows, ASLR (with high entropy on
# the 64-bit CPUs), DEP, Terminal Server awareness and the CPU's own (its toolchain file). The
# stack protector and Control Flow Guard need the load configuration that the programs without a
# C runtime carry (hi_no_runtime, below).
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(WIN32)
  add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware ${HI_WINDOWS_LINK_OPTIONS})
else()
  add_compile_options(-fstack-protector-strong -fstack-clash-protection ${HI_CPU_COMPILE_OPTIONS}
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
  add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
endif()

# Reproducible builds: no checkout or build path and no timestamp ends up in a binary.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# hi_linkage: how a shipped binary is linked; the benchmark's floor program shares it, so both
# are measured on equal terms. Static where HI_STATIC asks for it, so the binary needs no
# runtime libraries on the machine it lands on and skips the dynamic loader's work at start-up;
# on Linux as a static PIE, so that it still loads at a random address, where the C library can
# link one: glibc's start file for a static PIE (rcrt1.o) is missing on some CPUs (Debian's armel,
# armhf, mips64el and s390x), and there such a program is linked static at a fixed address, as
# configure says. (The programs without a C runtime link as static PIEs everywhere: their start
# is their own.)
add_library(hi_linkage INTERFACE)
if(HI_STATIC AND WIN32)
  target_link_options(hi_linkage INTERFACE -static)
elseif(HI_STATIC)
  include(CheckCSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_c_source_compiles("int main(void) { return 0; }" HI_C_LIBRARY_LINKS_STATIC_PIE)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(HI_C_LIBRARY_LINKS_STATIC_PIE)
    target_link_options(hi_linkage INTERFACE -static-pie)
  else()
    message(STATUS "This C library cannot link a static PIE (it has no rcrt1.o): the programs on the C "
                   "runtime (the benchmark's floor) are linked static, at a fixed address")
    target_link_options(hi_linkage INTERFACE -static)
  endif()
else()
  target_link_options(hi_linkage INTERFACE -pie)
endif()

# How the asan tree compiles everything (HI_SANITIZE); a cross build compiles its platform layer
# this way too (src/CMakeLists.txt).
set(HI_SANITIZER_COMPILE_OPTIONS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(HI_SANITIZE)
  add_compile_options(${HI_SANITIZER_COMPILE_OPTIONS})
  add_link_options(-fsanitize=address,undefined)
endif()

# hi_no_runtime: how the programs that carry no C runtime are compiled and linked (HI_NO_C_RUNTIME).
# They enter at the platform layer's own start code and make their system calls themselves, so
# nothing runs before main but what the program needs. On Linux: a static PIE with no C library,
# whose stack protector reads a guard that the start code seeds (cpu.cmake says where). On
# Windows: KERNEL32 alone.
add_library(hi_no_runtime INTERFACE)
# -fno-ident: no compiler banner (.comment) in what ships. -fvisibility=hidden: everything binds
# within the program, so that no CPU's compiler reaches a function or object of ours through the
# GOT, a relocation that nothing would apply.
target_compile_options(hi_no_runtime INTERFACE -ffunction-sections -fdata-sections -fno-ident -fvisibility=hidden)
target_link_options(hi_no_runtime INTERFACE -nostdlib -nostartfiles -Wl,--gc-sections)
if(WIN32)
  # The stack protector, its guard the load configuration's security cookie, and Control Flow
  # Guard (clang's checks, lld's tables). lld fails the link if the entry is missing, and
  # --require-defined, unlike -u, keeps the base-relocation anchor (src/platform/windows/start.cpp).
  target_compile_options(hi_no_runtime INTERFACE -fstack-protector-strong -mguard=cf)
  # No symbol table, and so no debug record in the debug directory, which keeps only the CET flag;
  # the directory goes into .rdata rather than a section of its own. The header's checksum is set,
  # as for a release image (-release): what a signature's removal gives back.
  target_link_options(hi_no_runtime INTERFACE -mguard=cf -Wl,--entry=mainCRTStartup
                      -Wl,--require-defined=${HI_WINDOWS_SYMBOL_PREFIX}hiBaseRelocationAnchor -Wl,--strip-all
                      -Wl,-Xlink=-merge:.buildid=.rdata -Wl,-Xlink=-release)
else()
  target_compile_options(hi_no_runtime INTERFACE ${HI_CPU_NO_RUNTIME_OPTIONS})
  # GCC 14's x86 back end pads every small loop out to a 64-byte cache line (its align_tight_loops
  # pass): on x86-64 that pushed the code a page over, a page more to map at each start for loops
  # that a run passes through a few times. Where the compiler has the pass, it is left out of the
  # programs without a C runtime; the compiler says so in a note at each file. The option names a
  # pass inside GCC, which a later GCC may rename or drop: the configure step says which it found,
  # and the bench's page count shows what it costs when it is gone.
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-fdisable-rtl-align_tight_loops HI_COMPILER_ALIGNS_TIGHT_LOOPS)
  if(HI_COMPILER_ALIGNS_TIGHT_LOOPS)
    target_compile_options(hi_no_runtime INTERFACE -fdisable-rtl-align_tight_loops)
    message(STATUS "GCC ${CMAKE_CXX_COMPILER_VERSION} has the align_tight_loops pass: "
                   "left out of the programs without a C runtime")
  else()
    message(STATUS "GCC ${CMAKE_CXX_COMPILER_VERSION} has no align_tight_loops pass to leave out "
                   "(-fdisable-rtl-align_tight_loops is refused): the programs are built without it")
  endif()
  # Said outright, as not every CPU's toolchain does it by default: no interpreter for -static-pie
  # (RISC-V), and _start as the entry (MIPS looks for __start).
  target_link_options(hi_no_runtime INTERFACE -static-pie -Wl,--no-dynamic-linker -Wl,--entry=_start)
endif()

if(WIN32)
  # Nothing linked by default beyond what the compiler's driver adds for a C runtime: a program
  # without one gets KERNEL32's functions only from the import library below.
  set(CMAKE_C_STANDARD_LIBRARIES "")
  set(CMAKE_CXX_STANDARD_LIBRARIES "")
endif()
# An import library, `name`, of the KERNEL32 functions that `def` lists, made for this CPU with
# llvm-dlltool, every CPU alike (Debian has none for ARM64). The list is written with the argument
# sizes of 32-bit x86 names (stdcall's @N), which only that CPU's names keep (HI_WINDOWS_STDCALL).
function(hi_kernel32_import_library name def)
  file(READ ${def} imports)
  # Read here, at configure time: an edit to the list configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  if(NOT HI_WINDOWS_STDCALL)
    string(REGEX REPLACE "@[0-9]+" "" imports "${imports}")
  endif()
  set(cpu_def ${PROJECT_BINARY_DIR}/${name}.def)
  set(library ${PROJECT_BINARY_DIR}/lib${name}.a)
  file(CONFIGURE OUTPUT ${cpu_def} CONTENT "${imports}")
  add_custom_command(OUTPUT ${library}
    COMMAND ${HI_DLLTOOL} -m ${HI_WINDOWS_DLLTOOL_MACHINE} -k -d ${cpu_def} -l ${library}
    DEPENDS ${cpu_def} VERBATIM)
  add_custom_target(${name} DEPENDS ${library})
  set_property(TARGET ${name} PROPERTY HI_IMPORT_LIBRARY ${library})
endfunction()

# Links `program` against the import library `name`.
function(hi_link_import_library program name)
  get_property(library TARGET ${name} PROPERTY HI_IMPORT_LIBRARY)
  add_dependencies(${program} ${name})
  target_link_libraries(${program} PRIVATE ${library})
  set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${library})
endfunction()

if(WIN32 AND HI_NO_C_RUNTIME)
  # Exactly what hi.exe imports, so that a call to anything else fails to link.
  hi_kernel32_import_library(hi_kernel32_imports ${PROJECT_SOURCE_DIR}/src/platform/windows/kernel32.def)
endif()

# Links `target` without a C runtime. A static PIE without a loader has nobody to apply
# relocations, so the build fails if the link left any.
function(hi_link_without_runtime target)
  target_link_libraries(${target} PRIVATE hi_no_runtime)
  if(WIN32)
    hi_link_import_library(${target} hi_kernel32_imports)
  else()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DBINARY=$<TARGET_FILE:${target}>
              "-DAPPLIED=${HI_CPU_RELATIVE_RELOCATION}"
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckNoRelocations.cmake
      VERBATIM)
  endif()
endfunction()

