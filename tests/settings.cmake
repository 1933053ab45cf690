# Tests of the settings store, the high-score tables and the shutdown save.
vormika_add_test(NAME test_ini_text SOURCES settings/test_ini_text.cpp LIBS vormika_ini_text)
vormika_add_test(NAME test_ini_store SOURCES settings/test_ini_store.cpp LIBS vormika_settings)
vormika_add_test(NAME test_high_scores SOURCES settings/test_high_scores.cpp LIBS vormika_settings)
vormika_add_test(NAME test_settings SOURCES settings/test_settings.cpp LIBS vormika_settings)

if(UNIX)
  # A writer the crash test can start and kill.
  add_executable(ini_writer support/ini_writer_main.cpp)
  target_link_libraries(ini_writer PRIVATE vormika_settings)
  vormika_add_test(NAME test_ini_crash SOURCES settings/test_ini_crash.cpp LIBS vormika_settings)
  add_dependencies(test_ini_crash ini_writer)
endif()

if(UNIX)
  # The real game is sent the signals too.
  vormika_add_test(NAME test_shutdown_signals SOURCES settings/test_shutdown_signals.cpp LIBS vormika_settings QT)
  add_dependencies(test_shutdown_signals vormika)
endif()
