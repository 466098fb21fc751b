# Empty dependencies file for vurc.
# This may be replaced when dependencies are built.
