file(REMOVE_RECURSE
  "libvurcore.a"
)
