vormika_add_test(NAME test_game
  SOURCES test_throw_cycle.cpp test_stone_run.cpp test_scoring.cpp test_input_script.cpp
  LIBS vormika_game)
