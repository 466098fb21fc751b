file(REMOVE_RECURSE
  "CMakeFiles/fuzz_archive.dir/fuzz_archive.cpp.o"
  "CMakeFiles/fuzz_archive.dir/fuzz_archive.cpp.o.d"
  "CMakeFiles/fuzz_archive.dir/replay_main.cpp.o"
  "CMakeFiles/fuzz_archive.dir/replay_main.cpp.o.d"
  "fuzz_archive"
  "fuzz_archive.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fuzz_archive.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
