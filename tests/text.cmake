# The pieces several programs share.
if(UNIX)
  # Regular files only, for the settings and for the sound files.
  vormika_add_test(NAME test_regular_file SOURCES text/test_regular_file.cpp LIBS vormika_text vormika_sound Qt6::Core)
endif()
if(UNIX)
  # The whole path to a data file, as root with a user's HOME.
  vormika_add_test(NAME test_owned_file SOURCES text/test_owned_file.cpp LIBS vormika_text Qt6::Core)
endif()
