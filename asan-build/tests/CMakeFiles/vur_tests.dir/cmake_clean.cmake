file(REMOVE_RECURSE
  "CMakeFiles/vur_tests.dir/base/codepage_test.cpp.o"
  "CMakeFiles/vur_tests.dir/base/codepage_test.cpp.o.d"
  "CMakeFiles/vur_tests.dir/base/stream_test.cpp.o"
  "CMakeFiles/vur_tests.dir/base/stream_test.cpp.o.d"
  "CMakeFiles/vur_tests.dir/cli/bzip2_cli_test.cpp.o"
  "CMakeFiles/vur_tests.dir/cli/bzip2_cli_test.cpp.o.d"
  "CMakeFiles/vur_tests.dir/cli/vurc_test.cpp.o"
  "CMakeFiles/vur_tests.dir/cli/vurc_test.cpp.o.d"
  "CMakeFiles/vur_tests.dir/codecs/bzip2_test.cpp.o"
  "CMakeFiles/vur_tests.dir/codecs/bzip2_test.cpp.o.d"
  "CMakeFiles/vur_tests.dir/codecs/filters_test.cpp.o"
  "CMakeFiles/vur_tests.dir/codecs/filters_test.cpp.o.d"
  "CMakeFiles/vur_tests.dir/core/archive_test.cpp.o"
  "CMakeFiles/vur_tests.dir/core/archive_test.cpp.o.d"
  "CMakeFiles/vur_tests.dir/core/worker_test.cpp.o"
  "CMakeFiles/vur_tests.dir/core/worker_test.cpp.o.d"
  "vur_tests"
  "vur_tests.pdb"
  "vur_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vur_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
