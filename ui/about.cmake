# vormika_ui_about: the about box VER, the logo window zelvar and the help viewer.
add_library(vormika_ui_about STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ver.h ${CMAKE_CURRENT_LIST_DIR}/ver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zelvar.h ${CMAKE_CURRENT_LIST_DIR}/zelvar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_viewer.h ${CMAKE_CURRENT_LIST_DIR}/help_viewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_window.h ${CMAKE_CURRENT_LIST_DIR}/help_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_place.h ${CMAKE_CURRENT_LIST_DIR}/screen_place.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_files.h ${CMAKE_CURRENT_LIST_DIR}/program_files.cpp)
vormika_export_headers(vormika_ui_about)
# The about box shows the font of the settings (settings/game_settings.h); the program's files are opened as
# regular files only (text/regular_file.h).
target_link_libraries(vormika_ui_about PUBLIC Qt6::Widgets vormika_settings PRIVATE vormika_text)
# The one version number of the project, as the about box and the command line show it, and the desktop id.
target_compile_definitions(vormika_ui_about PUBLIC VORMIKA_VERSION="${PROJECT_VERSION}" VORMIKA_APP_ID="${VORMIKA_APP_ID}")
