# Empty dependencies file for fuzz_bzip2_decode.
# This may be replaced when dependencies are built.
