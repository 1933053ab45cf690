# The game's pictures: drawn at build time by draw_art into the asset folder, and installed beside the program.
add_executable(vormika_draw_art ${CMAKE_CURRENT_LIST_DIR}/draw_art.cpp)
target_link_libraries(vormika_draw_art PRIVATE Qt6::Gui)
# The generator is a build tool; it belongs in the build tree, not beside the program's assets.
set_target_properties(vormika_draw_art PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(VORMIKA_ART_FILES
  stonebmp0.png stonebmp1.png stonebmp2.png stonebmp3.png
  arrow.png broom0.png broom1.png mato.png icon.png logo.png)
list(TRANSFORM VORMIKA_ART_FILES PREPEND ${VORMIKA_ASSET_DIR}/ OUTPUT_VARIABLE VORMIKA_ART_OUTPUTS)

add_custom_command(
  OUTPUT ${VORMIKA_ART_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VORMIKA_ASSET_DIR}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:vormika_draw_art> ${VORMIKA_ASSET_DIR}
  DEPENDS vormika_draw_art
  COMMENT "Drawing the game's pictures"
  VERBATIM)
add_custom_target(vormika_art ALL DEPENDS ${VORMIKA_ART_OUTPUTS})

install(FILES ${VORMIKA_ART_OUTPUTS} DESTINATION ${VORMIKA_INSTALL_DIR})

# The desktop icons, named by the application id, in the layout of the hicolor icon theme.
set(VORMIKA_ICON_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(VORMIKA_ICON_OUTPUTS ${VORMIKA_ICON_DIR}/scalable/apps/${VORMIKA_APP_ID}.svg)
foreach(size 16 32 48 64 128 256)
  list(APPEND VORMIKA_ICON_OUTPUTS ${VORMIKA_ICON_DIR}/${size}x${size}/apps/${VORMIKA_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${VORMIKA_ICON_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:vormika_draw_art> --icons ${VORMIKA_ICON_DIR} ${VORMIKA_APP_ID}
  DEPENDS vormika_draw_art
  COMMENT "Drawing the desktop icons"
  VERBATIM)
add_custom_target(vormika_icons ALL DEPENDS ${VORMIKA_ICON_OUTPUTS})
install(DIRECTORY ${VORMIKA_ICON_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
