# The upload page, its encoding and the upload command.
vormika_add_test(NAME test_upload_page SOURCES upload/test_upload_page.cpp LIBS vormika_upload)
vormika_add_test(NAME test_upload_command SOURCES upload/test_upload_command.cpp LIBS vormika_upload)

# The whole loop in a real browser: a tool writes the page through the upload command, a node script opens it in
# headless Chromium and posts its form to the real vormika-station on a loopback port. Needs node, npm, chromium;
# a fixture runs `npm ci` in tests/e2e when its node_modules is missing.
add_executable(write_upload_page e2e/write_upload_page.cpp)
target_link_libraries(write_upload_page PRIVATE vormika_upload)
find_program(VORMIKA_NODE node)
find_program(VORMIKA_NPM npm)
find_program(VORMIKA_CHROMIUM NAMES chromium chromium-browser)
if(VORMIKA_NODE AND VORMIKA_NPM AND VORMIKA_CHROMIUM)
  add_test(NAME e2e_node_modules
           COMMAND sh -c "test -d node_modules/playwright-core || exec \"$0\" ci --no-audit --no-fund --loglevel=error"
                   ${VORMIKA_NPM}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(e2e_node_modules PROPERTIES FIXTURES_SETUP e2e_node_modules TIMEOUT 300)
  add_test(NAME upload_page_browser
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/support/with_runtime_dir.sh
                   ${VORMIKA_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/upload_page.test.mjs $<TARGET_FILE:write_upload_page>
                   $<TARGET_FILE:vormika-station>
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(upload_page_browser PROPERTIES TIMEOUT 120 ENVIRONMENT "CHROMIUM=${VORMIKA_CHROMIUM}"
                       FIXTURES_REQUIRED e2e_node_modules)
else()
  message(STATUS "upload_page_browser skipped: node, npm or chromium not found")
endif()

# Verified scores in the same browser: throws played at /play/ of the real station, their replays uploaded,
# tampered copies refused, the best one played back from its standings link.
if(VORMIKA_NODE AND VORMIKA_NPM AND VORMIKA_CHROMIUM AND TARGET vormika_web_site)
  add_test(NAME verified_replay_browser
           COMMAND ${VORMIKA_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/verified_replay.test.mjs $<TARGET_FILE:vormika-station>
                   ${CMAKE_BINARY_DIR}/screenshots
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(verified_replay_browser PROPERTIES TIMEOUT 180 ENVIRONMENT "CHROMIUM=${VORMIKA_CHROMIUM}"
                       FIXTURES_REQUIRED e2e_node_modules)
endif()
