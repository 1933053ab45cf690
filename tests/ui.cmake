vormika_add_test(NAME test_form1 SOURCES test_form1.cpp test_form1_scores.cpp test_form1_life.cpp LIBS vormika_ui QT)
add_dependencies(test_form1 vormika_assets)
vormika_add_test(NAME test_accessibility SOURCES test_accessibility.cpp LIBS vormika_ui QT)
add_dependencies(test_accessibility vormika_assets)
