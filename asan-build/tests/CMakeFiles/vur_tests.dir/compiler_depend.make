# Empty compiler generated dependencies file for vur_tests.
# This may be replaced when dependencies are built.
