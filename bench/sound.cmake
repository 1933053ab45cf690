# Sound: the cost of PlaySound to its caller and the delay until it is heard.
add_executable(bench_sound bench_sound.cpp)
target_link_libraries(bench_sound PRIVATE vormika_sound benchmark::benchmark)
target_compile_definitions(bench_sound PRIVATE VORMIKA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_sound vormika_sounds)
