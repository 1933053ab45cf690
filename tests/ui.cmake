vormika_add_test(NAME test_form1 SOURCES test_form1.cpp test_form1_scores.cpp test_form1_life.cpp test_form1_sync.cpp LIBS vormika_ui QT)
add_dependencies(test_form1 vormika_assets)
