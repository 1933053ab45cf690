# Screenshots of the real windows, drawn by the build: the main window for the desktop metadata, the help window in
# both languages for review.
add_executable(vormika_screenshots ${CMAKE_CURRENT_LIST_DIR}/screenshots.cpp)
target_link_libraries(vormika_screenshots PRIVATE vormika_ui)
set_target_properties(vormika_screenshots PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(VORMIKA_SCREENSHOT_DIR ${CMAKE_BINARY_DIR}/screenshots)
set(VORMIKA_SCREENSHOTS
  ${VORMIKA_SCREENSHOT_DIR}/main-window.png ${VORMIKA_SCREENSHOT_DIR}/help-ja.png ${VORMIKA_SCREENSHOT_DIR}/help-en.png)
add_custom_command(
  OUTPUT ${VORMIKA_SCREENSHOTS}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:vormika_screenshots> ${VORMIKA_ASSET_DIR} ${VORMIKA_SCREENSHOT_DIR}
  DEPENDS vormika_screenshots vormika_art ${VORMIKA_ASSET_DIR}/vormika.hlp ${VORMIKA_ASSET_DIR}/vormika-en.hlp
  COMMENT "Taking the screenshots"
  VERBATIM)
add_custom_target(vormika_screenshot_pictures ALL DEPENDS ${VORMIKA_SCREENSHOTS})
