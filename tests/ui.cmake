vormika_add_test(NAME test_form1 SOURCES test_form1.cpp LIBS vormika_ui QT)
add_dependencies(test_form1 vormika_assets)
