# The two upload dialogs: setname (name, mail, URL) and setbrows (browser location).
add_library(vormika_ui_upload STATIC
  ${CMAKE_CURRENT_LIST_DIR}/setname.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setbrows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setname.h
  ${CMAKE_CURRENT_LIST_DIR}/setbrows.h)
vormika_export_headers(vormika_ui_upload)
target_link_libraries(vormika_ui_upload PUBLIC Qt6::Widgets vormika_upload)
