# CMake generated Testfile for 
# Source directory: /work/wt-filters
# Build directory: /work/wt-filters/asan-build
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("tests")
subdirs("fuzz")
