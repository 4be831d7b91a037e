# Programs include Keepwise's headers as <keepwise/platform/...> and
# <keepwise/persistence/...> (and <keepwise/qt/...>), the names they have once installed. Inside the
# build the same names lead to the source files through links, so that a
# compiler message points at the file one edits. keepwise_include_tree(ROOT DIR)
# lays the links out below DIR for the sources at ROOT.
function(keepwise_include_tree root dir)
  file(MAKE_DIRECTORY ${dir}/keepwise)
  foreach(layer platform persistence qt)
    if(NOT EXISTS ${dir}/keepwise/${layer})
      file(CREATE_LINK ${root}/${layer} ${dir}/keepwise/${layer} SYMBOLIC)
    endif()
  endforeach()
endfunction()
