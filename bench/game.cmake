add_executable(bench_game bench_game.cpp)
target_link_libraries(bench_game PRIVATE vormika_game benchmark::benchmark)
