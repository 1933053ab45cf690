if(UNIX)
  # The floor: the plainest window with the game's widgets, built from its own source against Qt Widgets only.
  add_executable(floor_window floor_window.cpp)
  target_link_libraries(floor_window PRIVATE Qt6::Widgets)
  target_include_directories(floor_window PRIVATE ${CMAKE_SOURCE_DIR})
  # Starts the game and the floor as fresh processes and compares them (run by hand, see docs/benchmarks.md).
  add_executable(bench_startup bench_startup.cpp)
  add_dependencies(bench_startup vormika floor_window vormika_assets)
endif()
