# The two upload dialogs, driven headless.
vormika_add_test(NAME test_setname SOURCES ui/test_setname.cpp LIBS vormika_ui_upload QT)
vormika_add_test(NAME test_setbrows SOURCES ui/test_setbrows.cpp LIBS vormika_ui_upload QT)
