
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-filters/src/base/codepage.cpp" "CMakeFiles/vurcore.dir/src/base/codepage.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/base/codepage.cpp.o.d"
  "/work/wt-filters/src/base/crc32.cpp" "CMakeFiles/vurcore.dir/src/base/crc32.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/base/crc32.cpp.o.d"
  "/work/wt-filters/src/base/fsutil.cpp" "CMakeFiles/vurcore.dir/src/base/fsutil.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/base/fsutil.cpp.o.d"
  "/work/wt-filters/src/base/stream.cpp" "CMakeFiles/vurcore.dir/src/base/stream.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/base/stream.cpp.o.d"
  "/work/wt-filters/src/codecs/bzip2.cpp" "CMakeFiles/vurcore.dir/src/codecs/bzip2.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/codecs/bzip2.cpp.o.d"
  "/work/wt-filters/src/codecs/feno.cpp" "CMakeFiles/vurcore.dir/src/codecs/feno.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/codecs/feno.cpp.o.d"
  "/work/wt-filters/src/codecs/filters.cpp" "CMakeFiles/vurcore.dir/src/codecs/filters.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/codecs/filters.cpp.o.d"
  "/work/wt-filters/src/codecs/ppmd.cpp" "CMakeFiles/vurcore.dir/src/codecs/ppmd.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/codecs/ppmd.cpp.o.d"
  "/work/wt-filters/src/core/archive.cpp" "CMakeFiles/vurcore.dir/src/core/archive.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/core/archive.cpp.o.d"
  "/work/wt-filters/src/core/container.cpp" "CMakeFiles/vurcore.dir/src/core/container.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/core/container.cpp.o.d"
  "/work/wt-filters/src/core/pipeline.cpp" "CMakeFiles/vurcore.dir/src/core/pipeline.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/core/pipeline.cpp.o.d"
  "/work/wt-filters/src/core/safe_path.cpp" "CMakeFiles/vurcore.dir/src/core/safe_path.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/core/safe_path.cpp.o.d"
  "/work/wt-filters/src/core/worker.cpp" "CMakeFiles/vurcore.dir/src/core/worker.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/core/worker.cpp.o.d"
  "/work/wt-filters/src/formats/zip.cpp" "CMakeFiles/vurcore.dir/src/formats/zip.cpp.o" "gcc" "CMakeFiles/vurcore.dir/src/formats/zip.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
