# The trace tool: input scripts through the native core, for comparing builds and for replays.
add_executable(vormika_trace ${CMAKE_CURRENT_LIST_DIR}/trace_script.cpp)
target_link_libraries(vormika_trace PRIVATE vormika_game)
set_target_properties(vormika_trace PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
