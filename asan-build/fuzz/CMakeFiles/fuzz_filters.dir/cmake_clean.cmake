file(REMOVE_RECURSE
  "CMakeFiles/fuzz_filters.dir/fuzz_filters.cpp.o"
  "CMakeFiles/fuzz_filters.dir/fuzz_filters.cpp.o.d"
  "CMakeFiles/fuzz_filters.dir/replay_main.cpp.o"
  "CMakeFiles/fuzz_filters.dir/replay_main.cpp.o.d"
  "fuzz_filters"
  "fuzz_filters.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fuzz_filters.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
