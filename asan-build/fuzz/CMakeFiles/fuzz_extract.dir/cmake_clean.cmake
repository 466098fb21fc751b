file(REMOVE_RECURSE
  "CMakeFiles/fuzz_extract.dir/fuzz_extract.cpp.o"
  "CMakeFiles/fuzz_extract.dir/fuzz_extract.cpp.o.d"
  "CMakeFiles/fuzz_extract.dir/replay_main.cpp.o"
  "CMakeFiles/fuzz_extract.dir/replay_main.cpp.o.d"
  "fuzz_extract"
  "fuzz_extract.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fuzz_extract.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
