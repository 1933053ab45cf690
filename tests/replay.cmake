# Replays: the format and its decoder's bounds, the temperature rules as sets, the check by the core.
vormika_add_test(NAME test_replay SOURCES replay/test_replay.cpp LIBS vormika_replay_check vormika_replay_recorder)
vormika_add_test(NAME test_replay_player SOURCES replay/test_replay_player.cpp LIBS vormika_replay_check vormika_replay_recorder)
