# x86-64's own build options, read by cmake/BuildOptions.cmake.
# Control-flow protection: IBT landing pads and shadow-stack compatibility.
set(HI_CPU_COMPILE_OPTIONS -fcf-protection)
# Without a C runtime nothing sets up the thread block that the stack protector's guard normally
# hangs off (%fs:0x28), so it reads a global one that the start code seeds.
set(HI_CPU_NO_RUNTIME_OPTIONS -mstack-protector-guard=global)
