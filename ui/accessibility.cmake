# vormika_ui_accessibility: the accessible names of every window, shared by the window libraries.
add_library(vormika_ui_accessibility STATIC
  ${CMAKE_CURRENT_LIST_DIR}/accessible_names.h ${CMAKE_CURRENT_LIST_DIR}/accessible_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_interfaces.h ${CMAKE_CURRENT_LIST_DIR}/accessible_interfaces.cpp)
vormika_export_headers(vormika_ui_accessibility)
target_link_libraries(vormika_ui_accessibility PUBLIC Qt6::Widgets)
foreach(windows vormika_ui_about vormika_ui_upload)
  if(TARGET ${windows})
    target_link_libraries(${windows} PUBLIC vormika_ui_accessibility)
  endif()
endforeach()
