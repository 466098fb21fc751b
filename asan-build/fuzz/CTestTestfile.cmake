# CMake generated Testfile for 
# Source directory: /work/wt-filters/fuzz
# Build directory: /work/wt-filters/asan-build/fuzz
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[replay_archive]=] "/work/wt-filters/asan-build/fuzz/fuzz_archive" "/work/wt-filters/fuzz/corpus/archive")
set_tests_properties([=[replay_archive]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt-filters/fuzz/CMakeLists.txt;16;add_test;/work/wt-filters/fuzz/CMakeLists.txt;0;")
add_test([=[replay_bzip2_decode]=] "/work/wt-filters/asan-build/fuzz/fuzz_bzip2_decode" "/work/wt-filters/fuzz/corpus/bzip2_decode")
set_tests_properties([=[replay_bzip2_decode]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt-filters/fuzz/CMakeLists.txt;16;add_test;/work/wt-filters/fuzz/CMakeLists.txt;0;")
add_test([=[replay_extract]=] "/work/wt-filters/asan-build/fuzz/fuzz_extract" "/work/wt-filters/fuzz/corpus/extract")
set_tests_properties([=[replay_extract]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt-filters/fuzz/CMakeLists.txt;16;add_test;/work/wt-filters/fuzz/CMakeLists.txt;0;")
add_test([=[replay_filters]=] "/work/wt-filters/asan-build/fuzz/fuzz_filters" "/work/wt-filters/fuzz/corpus/filters")
set_tests_properties([=[replay_filters]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt-filters/fuzz/CMakeLists.txt;16;add_test;/work/wt-filters/fuzz/CMakeLists.txt;0;")
