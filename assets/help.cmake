# The help document: copied beside the program, where the help viewer looks for it, and installed with it.
set(VORMIKA_HELP_FILE ${VORMIKA_ASSET_DIR}/vormika.hlp)
add_custom_command(
  OUTPUT ${VORMIKA_HELP_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VORMIKA_ASSET_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/vormika.hlp ${VORMIKA_HELP_FILE}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/vormika.hlp
  COMMENT "Copying the help document"
  VERBATIM)
add_custom_target(vormika_help ALL DEPENDS ${VORMIKA_HELP_FILE})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vormika.hlp DESTINATION ${VORMIKA_INSTALL_DIR})
