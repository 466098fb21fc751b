# CMake generated Testfile for 
# Source directory: /work/wt-filters/tests
# Build directory: /work/wt-filters/asan-build/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt-filters/asan-build/tests/vur_tests[1]_include.cmake")
