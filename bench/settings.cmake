# Settings: start-up and Exit with a large settings file, against plain POSIX reads and rewrites.
if(UNIX)
  add_executable(bench_settings bench_settings.cpp floor_file_rewrite.cpp)
  target_link_libraries(bench_settings PRIVATE vormika_ui benchmark::benchmark)
  add_dependencies(bench_settings vormika_assets)
endif()
