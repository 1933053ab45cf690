# The high-score station: form and checks, pages, the store on both engines, the real program over HTTP.
vormika_add_test(NAME test_station_form SOURCES station/test_station_form.cpp LIBS vormika_station_core)

# One process for all store tests, so that the PostgreSQL cluster is started once.
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
add_executable(test_station_store station/test_station_store.cpp)
target_include_directories(test_station_store PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_station_store PRIVATE vormika_station_core SQLite::SQLite3 PostgreSQL::PostgreSQL
                      vormika_test_main)
# Three groups, each a process of its own, so that the slow ones (the journal under load, the database faults) run
# beside each other and each has its own bound instead of sharing one. The last takes whatever the others do not.
add_test(NAME test_station_store_engines COMMAND test_station_store --gtest_filter=*/StoreTest.*)
add_test(NAME test_station_store_sqlite COMMAND test_station_store --gtest_filter=SqliteStore.*)
add_test(NAME test_station_store_postgres COMMAND test_station_store --gtest_filter=-*/StoreTest.*:SqliteStore.*)
set_tests_properties(test_station_store_engines test_station_store_sqlite test_station_store_postgres
                     PROPERTIES TIMEOUT 600)

vormika_add_test(NAME test_station_http SOURCES station/test_station_http.cpp LIBS vormika_station_core SQLite::SQLite3
                 PostgreSQL::PostgreSQL)
add_dependencies(test_station_http vormika-station)

# Verified uploads: replays checked by the core, the verified standings, the schema step; also over HTTP.
vormika_add_test(NAME test_station_runs SOURCES station/test_station_runs.cpp LIBS vormika_station_core SQLite::SQLite3)
add_dependencies(test_station_runs vormika-station)

vormika_add_test(NAME test_play_files SOURCES station/test_play_files.cpp LIBS vormika_station_core)
if(TARGET vormika_web_site)
  target_compile_definitions(test_play_files PRIVATE VORMIKA_PLAY_FILES_BUILT)
endif()

# The store's parts alone: the writer's batches and answers, the rank counts' upserts.
vormika_add_test(NAME test_store_parts SOURCES station/test_store_parts.cpp LIBS vormika_station_core)

# The HTTP side's admission policy alone: per-address counts, what a newcomer gets, who makes room.
vormika_add_test(NAME test_admission SOURCES station/test_admission.cpp LIBS vormika_station)
vormika_add_test(NAME test_forwarded_for SOURCES station/test_forwarded_for.cpp LIBS vormika_station)

# The replicated database in network namespaces (tools/station-cluster): three PostgreSQL nodes under Patroni
# with etcd, two stations, HAProxy, each fault in turn. Root only (it skips otherwise); about five minutes, so
# it is labelled and left out of the presets' runs: `ctest --preset cluster` runs it alone.
add_test(NAME station_cluster COMMAND ${CMAKE_SOURCE_DIR}/tools/station-cluster --station $<TARGET_FILE:vormika-station>)
set_tests_properties(station_cluster PROPERTIES LABELS cluster SKIP_RETURN_CODE 77 TIMEOUT 720 RUN_SERIAL TRUE)
