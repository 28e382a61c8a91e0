# Read by CPack for each generator: the zip unpacks into one folder of its
# own; the installer chooses its folder itself.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
