
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-filters/tests/base/codepage_test.cpp" "tests/CMakeFiles/vur_tests.dir/base/codepage_test.cpp.o" "gcc" "tests/CMakeFiles/vur_tests.dir/base/codepage_test.cpp.o.d"
  "/work/wt-filters/tests/base/stream_test.cpp" "tests/CMakeFiles/vur_tests.dir/base/stream_test.cpp.o" "gcc" "tests/CMakeFiles/vur_tests.dir/base/stream_test.cpp.o.d"
  "/work/wt-filters/tests/cli/bzip2_cli_test.cpp" "tests/CMakeFiles/vur_tests.dir/cli/bzip2_cli_test.cpp.o" "gcc" "tests/CMakeFiles/vur_tests.dir/cli/bzip2_cli_test.cpp.o.d"
  "/work/wt-filters/tests/cli/vurc_test.cpp" "tests/CMakeFiles/vur_tests.dir/cli/vurc_test.cpp.o" "gcc" "tests/CMakeFiles/vur_tests.dir/cli/vurc_test.cpp.o.d"
  "/work/wt-filters/tests/codecs/bzip2_test.cpp" "tests/CMakeFiles/vur_tests.dir/codecs/bzip2_test.cpp.o" "gcc" "tests/CMakeFiles/vur_tests.dir/codecs/bzip2_test.cpp.o.d"
  "/work/wt-filters/tests/codecs/filters_test.cpp" "tests/CMakeFiles/vur_tests.dir/codecs/filters_test.cpp.o" "gcc" "tests/CMakeFiles/vur_tests.dir/codecs/filters_test.cpp.o.d"
  "/work/wt-filters/tests/core/archive_test.cpp" "tests/CMakeFiles/vur_tests.dir/core/archive_test.cpp.o" "gcc" "tests/CMakeFiles/vur_tests.dir/core/archive_test.cpp.o.d"
  "/work/wt-filters/tests/core/worker_test.cpp" "tests/CMakeFiles/vur_tests.dir/core/worker_test.cpp.o" "gcc" "tests/CMakeFiles/vur_tests.dir/core/worker_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt-filters/asan-build/CMakeFiles/vurcore.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
