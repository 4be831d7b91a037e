# Finds FLTK 1.3 (Debian: libfltk1.3-dev), the toolkit of Keepwise's user
# interface layer, and makes it the imported target Keepwise::FLTK. FLTK's own
# package configuration cannot be used: as Debian ships it, it fails on a
# machine without fluid and names libraries it does not install.
find_path(KEEPWISE_FLTK_INCLUDE_DIR FL/Fl.H)
find_library(KEEPWISE_FLTK_LIBRARY fltk)
mark_as_advanced(KEEPWISE_FLTK_INCLUDE_DIR KEEPWISE_FLTK_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(KeepwiseFLTK
  REQUIRED_VARS KEEPWISE_FLTK_LIBRARY KEEPWISE_FLTK_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "the FLTK 1.3 headers and library are missing (Debian: apt-get install libfltk1.3-dev)")

if(KeepwiseFLTK_FOUND AND NOT TARGET Keepwise::FLTK)
  # Global, so that a project that adds Keepwise with add_subdirectory links
  # it from any of its folders.
  add_library(Keepwise::FLTK UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Keepwise::FLTK PROPERTIES
    IMPORTED_LOCATION "${KEEPWISE_FLTK_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${KEEPWISE_FLTK_INCLUDE_DIR}")
endif()
