# Each library shows whoever links it its own folder's headers and no others: the folder is reached through an
# include root of its own in the build tree, so `#include "settings/..."` compiles only where a settings library
# is linked, and a wrong include fails to build instead of passing because the whole source root is on the path.
function(vormika_export_headers target)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/exported/${folder})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
