vormika_add_test(NAME test_form1 SOURCES ui/test_form1.cpp ui/test_form1_scores.cpp ui/test_form1_life.cpp ui/test_form1_sync.cpp ui/test_form1_keys.cpp LIBS vormika_ui QT)
add_dependencies(test_form1 vormika_assets)
vormika_add_test(NAME test_accessibility SOURCES ui/test_accessibility.cpp LIBS vormika_ui QT)
add_dependencies(test_accessibility vormika_assets)
if(UNIX)
  # The settings file as the real window reads and saves it.
  vormika_add_test(NAME test_form1_settings SOURCES ui/test_form1_settings.cpp LIBS vormika_ui QT)
  add_dependencies(test_form1_settings vormika_assets)
endif()
# Windows under a real window manager: each test starts its own Xvfb display with openbox on it.
add_library(vormika_wm_test_main STATIC support/wm_main.cpp support/wm_session.cpp support/wm_session.h
            support/x_tools.cpp support/x_tools.h)
target_include_directories(vormika_wm_test_main PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vormika_wm_test_main PUBLIC GTest::gtest Qt6::Widgets)
add_executable(test_wm ui/test_wm.cpp)
target_include_directories(test_wm PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_wm PRIVATE vormika_ui vormika_wm_test_main)
target_compile_definitions(test_wm PRIVATE VORMIKA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(test_wm vormika vormika_assets)
# Each test runs the game, Xvfb and openbox at once: counted as three slots so a parallel run does not starve them.
# The timeout is a hang guard only: every wait inside has a bound of its own.
gtest_discover_tests(test_wm DISCOVERY_TIMEOUT 60 TEST_PREFIX "wm." PROPERTIES TIMEOUT 300 LABELS wm PROCESSORS 3)
# The main window in the test's own process on such a display, given real key presses through the X server.
add_executable(test_wm_keys ui/test_wm_keys.cpp)
target_include_directories(test_wm_keys PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_wm_keys PRIVATE vormika_ui vormika_wm_test_main Qt6::Test)
target_compile_definitions(test_wm_keys PRIVATE VORMIKA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(test_wm_keys vormika_assets)
gtest_discover_tests(test_wm_keys DISCOVERY_TIMEOUT 60 TEST_PREFIX "wm." PROPERTIES TIMEOUT 300 LABELS wm PROCESSORS 2)
# The program copied into a folder whose name is not UTF-8, in the test's process and as the real program.
vormika_add_test(NAME test_program_folder SOURCES ui/test_program_folder.cpp LIBS vormika_ui QT)
add_dependencies(test_program_folder vormika vormika_assets)
# What a screen reader gets over AT-SPI itself: the window on a display of its own, a session bus of the test's
# own with the accessibility bus launcher (at-spi2-core), and the tree read over D-Bus.
add_executable(test_atspi ui/test_atspi.cpp)
target_include_directories(test_atspi PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_atspi PRIVATE vormika_ui vormika_wm_test_main Qt6::Test Qt6::DBus)
target_compile_definitions(test_atspi PRIVATE VORMIKA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(test_atspi vormika_assets)
gtest_discover_tests(test_atspi DISCOVERY_TIMEOUT 60 TEST_PREFIX "wm." PROPERTIES TIMEOUT 300 LABELS wm PROCESSORS 3)
