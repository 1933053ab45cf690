# Replays: verifications per second, and a verified upload against a form upload.
add_executable(bench_replay bench_replay.cpp)
target_include_directories(bench_replay PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_replay PRIVATE vormika_station_core benchmark::benchmark)
