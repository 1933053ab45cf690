# The sound effects and the music, composed at build time into the asset folder.
add_executable(compose_sounds compose_sounds.cpp)
# The generator is not part of the program, so it stays out of the asset folder.
set_target_properties(compose_sounds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(VORMIKA_SOUND_FILES)
foreach(n RANGE 1 7)
  list(APPEND VORMIKA_SOUND_FILES ${VORMIKA_ASSET_DIR}/vormika${n}.wav)
endforeach()
list(APPEND VORMIKA_SOUND_FILES ${VORMIKA_ASSET_DIR}/vormika1.mid)

add_custom_command(
  OUTPUT ${VORMIKA_SOUND_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VORMIKA_ASSET_DIR}
  COMMAND compose_sounds ${VORMIKA_ASSET_DIR}
  DEPENDS compose_sounds
  COMMENT "Composing the sound effects and the music"
  VERBATIM)
add_custom_target(vormika_sounds DEPENDS ${VORMIKA_SOUND_FILES})
install(FILES ${VORMIKA_SOUND_FILES} DESTINATION ${VORMIKA_INSTALL_DIR})
