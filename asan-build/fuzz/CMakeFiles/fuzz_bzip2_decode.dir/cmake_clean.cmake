file(REMOVE_RECURSE
  "CMakeFiles/fuzz_bzip2_decode.dir/fuzz_bzip2_decode.cpp.o"
  "CMakeFiles/fuzz_bzip2_decode.dir/fuzz_bzip2_decode.cpp.o.d"
  "CMakeFiles/fuzz_bzip2_decode.dir/replay_main.cpp.o"
  "CMakeFiles/fuzz_bzip2_decode.dir/replay_main.cpp.o.d"
  "fuzz_bzip2_decode"
  "fuzz_bzip2_decode.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fuzz_bzip2_decode.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
