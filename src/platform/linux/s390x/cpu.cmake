# IBM Z's own build options, read by cmake/BuildOptions.cmake.
set(HI_CPU_COMPILE_OPTIONS)
# The guard stays where GCC puts it here, off the thread pointer, which the start code points at a
# block of its own.
set(HI_CPU_NO_RUNTIME_OPTIONS)
