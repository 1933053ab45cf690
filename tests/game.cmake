vormika_add_test(NAME test_game
  SOURCES game/test_throw_cycle.cpp game/test_stone_run.cpp game/test_scoring.cpp game/test_input_script.cpp game/test_high_scores.cpp
  LIBS vormika_game)
vormika_add_test(NAME test_message_english SOURCES game/test_message_english.cpp LIBS vormika_game)
