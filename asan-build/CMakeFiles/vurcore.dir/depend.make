# Empty dependencies file for vurcore.
# This may be replaced when dependencies are built.
