file(REMOVE_RECURSE
  "CMakeFiles/vurc.dir/src/cli/main.cpp.o"
  "CMakeFiles/vurc.dir/src/cli/main.cpp.o.d"
  "vurc"
  "vurc.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vurc.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
