# How the game presents itself on a Linux desktop: the desktop entry, the AppStream metadata and the manual page.
# Where the metadata's screenshot is published; the build makes the picture (see tools/screenshots.cmake).
set(VORMIKA_SCREENSHOT_URL "https://vormika.github.io/screenshots/main-window.png" CACHE STRING
    "Published address of the main window's screenshot named in the AppStream metadata")
# The program's folder as the package installs it.
set(VORMIKA_PROGRAM_FOLDER /usr/${CMAKE_INSTALL_LIBDIR}/vormika)
set(VORMIKA_DESKTOP_DIR ${CMAKE_BINARY_DIR}/desktop)

configure_file(${CMAKE_CURRENT_LIST_DIR}/${VORMIKA_APP_ID}.metainfo.xml.in
               ${VORMIKA_DESKTOP_DIR}/${VORMIKA_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vormika.6.in ${VORMIKA_DESKTOP_DIR}/vormika.6 @ONLY)

# Manual pages are installed compressed, without a time stamp in the gzip header.
find_program(VORMIKA_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${VORMIKA_DESKTOP_DIR}/vormika.6.gz
  COMMAND ${VORMIKA_GZIP} -9nkf ${VORMIKA_DESKTOP_DIR}/vormika.6
  DEPENDS ${VORMIKA_DESKTOP_DIR}/vormika.6
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(vormika_manual ALL DEPENDS ${VORMIKA_DESKTOP_DIR}/vormika.6.gz)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/${VORMIKA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VORMIKA_DESKTOP_DIR}/${VORMIKA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VORMIKA_DESKTOP_DIR}/vormika.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
