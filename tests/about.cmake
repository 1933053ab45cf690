# Tests of the about box, the logo window, the help viewer and the generated pictures.
vormika_add_test(NAME test_ver SOURCES test_ver.cpp LIBS vormika_ui_about QT)
add_dependencies(test_ver vormika_art)
vormika_add_test(NAME test_zelvar SOURCES test_zelvar.cpp LIBS vormika_ui_about QT)
add_dependencies(test_zelvar vormika_art)
vormika_add_test(NAME test_help_viewer SOURCES test_help_viewer.cpp LIBS vormika_ui_about QT)
add_dependencies(test_help_viewer vormika_help)
vormika_add_test(NAME test_art SOURCES test_art.cpp LIBS Qt6::Gui)
add_dependencies(test_art vormika_art)
