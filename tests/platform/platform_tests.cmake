# The platform layer from inside: conversion, the printer's one write and its errors, on every
# CPU (byte order and the width of long are what they can catch).
add_executable(hi_platform_tests platform/utf8_test.cpp platform/output_test.cpp platform/syscall_test.cpp)
target_link_libraries(hi_platform_tests PRIVATE hi_platform hi_warnings GTest::gtest_main)
gtest_discover_tests(hi_platform_tests NO_PRETTY_VALUES)

# The byte functions that the builds without a C runtime supply themselves, linked here in place
# of the C library's. The sanitizers bring their own, so they are left out there.
if(NOT HI_SANITIZE)
  add_executable(hi_compiler_support_tests platform/compiler_support_test.cpp
                                           ${PROJECT_SOURCE_DIR}/src/platform/compiler_support.cpp)
  target_link_libraries(hi_compiler_support_tests PRIVATE hi_platform hi_warnings GTest::gtest_main)
  set_source_files_properties(platform/compiler_support_test.cpp PROPERTIES COMPILE_OPTIONS -fno-builtin)
  gtest_discover_tests(hi_compiler_support_tests NO_PRETTY_VALUES)
endif()
