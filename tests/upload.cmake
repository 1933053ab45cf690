# The upload page, its encoding and the upload command.
vormika_add_test(NAME test_upload_page SOURCES test_upload_page.cpp LIBS vormika_upload)
vormika_add_test(NAME test_upload_command SOURCES test_upload_command.cpp LIBS vormika_upload)

# The page in a real browser: a tool writes it through the upload command, a node script opens it in
# headless Chromium and posts its form to a loopback station. Needs node, chromium and `npm ci` in tests/e2e.
add_executable(write_upload_page e2e/write_upload_page.cpp)
target_link_libraries(write_upload_page PRIVATE vormika_upload)
find_program(VORMIKA_NODE node)
find_program(VORMIKA_CHROMIUM NAMES chromium chromium-browser)
if(VORMIKA_NODE AND VORMIKA_CHROMIUM)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/node_modules/playwright-core)
    message(WARNING "upload_page_browser needs `npm ci` in ${CMAKE_CURRENT_SOURCE_DIR}/e2e")
  endif()
  add_test(NAME upload_page_browser
           COMMAND ${VORMIKA_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/upload_page.test.mjs $<TARGET_FILE:write_upload_page>
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(upload_page_browser PROPERTIES TIMEOUT 120 ENVIRONMENT "CHROMIUM=${VORMIKA_CHROMIUM}")
else()
  message(STATUS "upload_page_browser skipped: node or chromium not found")
endif()
