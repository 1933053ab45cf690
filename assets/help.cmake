# The help documents, Japanese and English, each linking to the other: filled in with the version and placed
# beside the program, where the help viewer looks for them, and installed with it.
foreach(document vormika.hlp vormika-en.hlp)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${document} ${VORMIKA_ASSET_DIR}/${document} @ONLY)
  install(FILES ${VORMIKA_ASSET_DIR}/${document} DESTINATION ${VORMIKA_INSTALL_DIR})
endforeach()
add_custom_target(vormika_help ALL)
