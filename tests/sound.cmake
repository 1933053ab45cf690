# Sound: the command strings of PlaySound/PlayMusic, and the interpreter heard through SDL's disk driver.
vormika_add_test(NAME test_sound SOURCES sound/test_sound_system.cpp sound/test_wave_file.cpp LIBS vormika_sound)
vormika_add_test(NAME test_mci SOURCES sound/test_mci_interpreter.cpp LIBS vormika_sound)
# The interpreter tests play the generated effects and music from the asset folder.
add_dependencies(test_mci vormika_sounds)
# The interpreter's pieces alone: the voices and each audio back end.
vormika_add_test(NAME test_audio_out SOURCES sound/test_audio_out.cpp LIBS vormika_sound)
target_include_directories(test_audio_out PRIVATE $<TARGET_PROPERTY:PkgConfig::SDL2MIXER,INTERFACE_INCLUDE_DIRECTORIES>)
# The audible gauge: its pitches, its policy, and what a player hears of it.
vormika_add_test(NAME test_audible_gauge SOURCES sound/test_audible_gauge.cpp LIBS vormika_sound vormika_game)
add_dependencies(test_audible_gauge vormika_sounds)
