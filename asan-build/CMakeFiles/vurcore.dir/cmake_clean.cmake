file(REMOVE_RECURSE
  "CMakeFiles/vurcore.dir/src/base/codepage.cpp.o"
  "CMakeFiles/vurcore.dir/src/base/codepage.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/base/crc32.cpp.o"
  "CMakeFiles/vurcore.dir/src/base/crc32.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/base/fsutil.cpp.o"
  "CMakeFiles/vurcore.dir/src/base/fsutil.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/base/stream.cpp.o"
  "CMakeFiles/vurcore.dir/src/base/stream.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/codecs/bzip2.cpp.o"
  "CMakeFiles/vurcore.dir/src/codecs/bzip2.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/codecs/feno.cpp.o"
  "CMakeFiles/vurcore.dir/src/codecs/feno.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/codecs/filters.cpp.o"
  "CMakeFiles/vurcore.dir/src/codecs/filters.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/codecs/ppmd.cpp.o"
  "CMakeFiles/vurcore.dir/src/codecs/ppmd.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/core/archive.cpp.o"
  "CMakeFiles/vurcore.dir/src/core/archive.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/core/container.cpp.o"
  "CMakeFiles/vurcore.dir/src/core/container.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/core/pipeline.cpp.o"
  "CMakeFiles/vurcore.dir/src/core/pipeline.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/core/safe_path.cpp.o"
  "CMakeFiles/vurcore.dir/src/core/safe_path.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/core/worker.cpp.o"
  "CMakeFiles/vurcore.dir/src/core/worker.cpp.o.d"
  "CMakeFiles/vurcore.dir/src/formats/zip.cpp.o"
  "CMakeFiles/vurcore.dir/src/formats/zip.cpp.o.d"
  "libvurcore.a"
  "libvurcore.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vurcore.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
