# keepwise_library(TARGET EXPORT_NAME name LAYER folder EXPORT_SET set
#                  PUBLIC_HEADERS h... INTERNAL_HEADERS h...
#                  PKG_CONFIG name PKG_REQUIRES modules... PKG_LIBS flags...
#                  DESCRIPTION text)
#
# Gives a Keepwise library what every layer has: the alias Keepwise::<name>,
# the include folder and C++20 as usage requirements, hidden symbols (only
# what KEEPWISE_EXPORT marks leaves a shared library), a SONAME from the
# project version, and, when installing, the library, its public headers
# under include/keepwise/<folder>, an entry in the export set and a
# pkg-config file.
#
# Every header of the layer's folder is either public (installed: programs
# include it) or internal (never installed; no public header may include
# it). A header that is neither stops the configuration, so that a new
# header is placed on purpose.
function(keepwise_library target)
  cmake_parse_arguments(ARG "" "EXPORT_NAME;LAYER;EXPORT_SET;PKG_CONFIG;DESCRIPTION"
                        "PUBLIC_HEADERS;INTERNAL_HEADERS;PKG_REQUIRES;PKG_LIBS" ${ARGN})
  add_library(Keepwise::${ARG_EXPORT_NAME} ALIAS ${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${KEEPWISE_BUILD_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  # Position-independent code may have its exported functions replaced by
  # another library at load time, so the compiler keeps every call to them a
  # call, even inside their own file: a character rule called once per byte
  # then costs more than the work it does. Nothing replaces them.
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${ARG_EXPORT_NAME}
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VERSION ${PROJECT_VERSION}
    SOVERSION ${KEEPWISE_SOVERSION}
    # A shared layer finds the layers below it beside itself, also in a
    # prefix the dynamic linker does not search.
    INSTALL_RPATH "$ORIGIN")

  file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(header IN LISTS headers)
    if(NOT header IN_LIST ARG_PUBLIC_HEADERS AND NOT header IN_LIST ARG_INTERNAL_HEADERS)
      message(FATAL_ERROR "${ARG_LAYER}/${header} is neither a public nor an internal header: "
                          "add it to PUBLIC_HEADERS or INTERNAL_HEADERS in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()

  if(NOT KEEPWISE_INSTALL)
    return()
  endif()
  install(TARGETS ${target} EXPORT ${ARG_EXPORT_SET}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Keepwise_Development
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Keepwise_Runtime
            NAMELINK_COMPONENT Keepwise_Development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Keepwise_Runtime)
  install(FILES ${ARG_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/keepwise/${ARG_LAYER}
          COMPONENT Keepwise_Development)

  # The .pc file finds the prefix from its own place, so that an installed
  # tree still works after it was moved (or installed with --prefix).
  set(KEEPWISE_PC_NAME ${ARG_PKG_CONFIG})
  set(KEEPWISE_PC_DESCRIPTION "${ARG_DESCRIPTION}")
  list(JOIN ARG_PKG_REQUIRES " " KEEPWISE_PC_REQUIRES)
  list(JOIN ARG_PKG_LIBS " " KEEPWISE_PC_LIBS)
  keepwise_pc_dir(KEEPWISE_PC_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig" "\${pcfiledir}" "${CMAKE_INSTALL_PREFIX}")
  keepwise_pc_dir(KEEPWISE_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}" "\${prefix}" "")
  keepwise_pc_dir(KEEPWISE_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}" "\${prefix}" "")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/keepwise.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${ARG_PKG_CONFIG}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${ARG_PKG_CONFIG}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT Keepwise_Development)
endfunction()

# keepwise_pc_dir(VAR dir base fallback): for the prefix (fallback set), the
# way from `dir` back up to the prefix, starting at `base`; for the others
# `dir` below `base`. An absolute `dir` stays as it is.
function(keepwise_pc_dir var dir base fallback)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
    if(fallback)
      set(${var} "${fallback}" PARENT_SCOPE)
    endif()
    return()
  endif()
  if(fallback)
    string(REGEX REPLACE "[^/]+" ".." up "${dir}")
    set(${var} "${base}/${up}" PARENT_SCOPE)
  else()
    set(${var} "${base}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
