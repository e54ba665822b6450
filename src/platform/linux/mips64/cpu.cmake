# MIPS64's own build options, read by cmake/BuildOptions.cmake. GCC keeps the stack protector's
# guard in a global here, which the no-runtime code reaches through the GOT that the entry moves.
set(HI_CPU_COMPILE_OPTIONS)
set(HI_CPU_NO_RUNTIME_OPTIONS)
