# LoongArch 64's own build options, read by cmake/BuildOptions.cmake.
set(HI_CPU_COMPILE_OPTIONS)
# GCC keeps the stack protector's guard in a global here, and has no other place for it. Without
# a C runtime it is reached directly, PC-relative, not through a GOT entry that a relative
# relocation would have to set: a static program has no shared object whose symbols lie elsewhere,
# and so the start code has nothing to apply before it seeds the guard. GCC takes that only for an
# executable's code, which this is (a static PIE): -fPIE after the libraries' -fPIC.
set(HI_CPU_NO_RUNTIME_OPTIONS -fPIE -mdirect-extern-access)
