# Empty compiler generated dependencies file for fuzz_filters.
# This may be replaced when dependencies are built.
