# The browser version's files, assembled from web/, the generated pictures and sounds and the wasm core; the
# station builds them into its program.
set(VORMIKA_WEB_SITE ${CMAKE_BINARY_DIR}/web/site)
set(VORMIKA_WEB_TABLE ${CMAKE_BINARY_DIR}/web/play_files.inc)
file(GLOB VORMIKA_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.js ${CMAKE_SOURCE_DIR}/web/*.html
     ${CMAKE_SOURCE_DIR}/web/*.css)
find_program(VORMIKA_NODE node REQUIRED)
add_custom_command(
  OUTPUT ${VORMIKA_WEB_TABLE} ${VORMIKA_WEB_SITE}/index.html
  COMMAND ${VORMIKA_NODE} ${CMAKE_SOURCE_DIR}/web/build-site.mjs ${CMAKE_SOURCE_DIR}/web ${VORMIKA_ASSET_DIR}
          ${VORMIKA_WASM_CORE} ${VORMIKA_WEB_SITE} ${VORMIKA_WEB_TABLE} ${CMAKE_BINARY_DIR}/icons/hicolor
  DEPENDS ${VORMIKA_WEB_SOURCES} ${CMAKE_SOURCE_DIR}/web/build-site.mjs vormika_wasm_core vormika_art vormika_sounds
          vormika_icons
          ${VORMIKA_WASM_CORE}
  COMMENT "Assembling the browser version"
  VERBATIM)
add_custom_target(vormika_web_site ALL DEPENDS ${VORMIKA_WEB_TABLE})
