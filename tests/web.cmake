# The browser version: the WebAssembly core against the native one, and the page in a real browser.
if(TARGET vormika_wasm_core)
  find_program(VORMIKA_NODE node REQUIRED)
  add_test(NAME web_differential
    COMMAND ${VORMIKA_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/differential.test.mjs
            $<TARGET_FILE:vormika_trace> ${VORMIKA_WASM_CORE} 500 1)
  set_tests_properties(web_differential PROPERTIES TIMEOUT 300)
endif()

# The page in a real browser on a real station; its screenshots are kept in artefacts/web.
if(TARGET vormika_web_site AND TEST e2e_node_modules)
  add_test(NAME play_page_browser
    COMMAND ${VORMIKA_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/play_page.test.mjs $<TARGET_FILE:vormika-station>
            $<TARGET_FILE:vormika_trace> ${CMAKE_BINARY_DIR}/artefacts/web
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(play_page_browser PROPERTIES TIMEOUT 180 ENVIRONMENT "CHROMIUM=${VORMIKA_CHROMIUM}"
                       FIXTURES_REQUIRED e2e_node_modules)
  # Phone upright and sideways, laptop, large screen: controls a finger's size, a throw by touch at each; a
  # throw by ear and by a point's button held as a switch holds it.
  add_test(NAME web_screens_browser
    COMMAND ${VORMIKA_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/screens.test.mjs $<TARGET_FILE:vormika-station>
            $<TARGET_FILE:vormika_trace> ${CMAKE_BINARY_DIR}/artefacts/web
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(web_screens_browser PROPERTIES TIMEOUT 240 ENVIRONMENT "CHROMIUM=${VORMIKA_CHROMIUM}"
                       FIXTURES_REQUIRED e2e_node_modules)
  # Installed and offline: reload, play, keep the score, queue the form's upload, send it once when back.
  add_test(NAME web_offline_browser
    COMMAND ${VORMIKA_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/offline.test.mjs $<TARGET_FILE:vormika-station>
            ${CMAKE_BINARY_DIR}/web/site
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(web_offline_browser PROPERTIES TIMEOUT 180 ENVIRONMENT "CHROMIUM=${VORMIKA_CHROMIUM}"
                       FIXTURES_REQUIRED e2e_node_modules)
  # A returning player meets a new build: the new page and worker take over, offline nothing of the old one is
  # asked for, and a site replaced during a worker's install leaves the old worker until the next visit.
  add_test(NAME web_site_update_browser
    COMMAND ${VORMIKA_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/site_update.test.mjs ${VORMIKA_ASSET_DIR}
            ${VORMIKA_WASM_CORE} ${CMAKE_BINARY_DIR}/icons/hicolor
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(web_site_update_browser PROPERTIES TIMEOUT 300 ENVIRONMENT "CHROMIUM=${VORMIKA_CHROMIUM}"
                       FIXTURES_REQUIRED e2e_node_modules)
endif()

# The page's pieces in node: clock, score book, English lines, MIDI reader, hit test.
find_program(VORMIKA_NODE node)
if(VORMIKA_NODE)
  add_test(NAME web_front_end COMMAND ${VORMIKA_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/front_end.test.mjs)
  set_tests_properties(web_front_end PROPERTIES TIMEOUT 120 ENVIRONMENT "VORMIKA_BIN_DIR=${CMAKE_BINARY_DIR}/bin;VORMIKA_WASM_CORE=${VORMIKA_WASM_CORE}")
endif()

# The built site's offline worker in node, against a fake network and cache.
if(VORMIKA_NODE AND TARGET vormika_web_site)
  add_test(NAME web_service_worker COMMAND ${VORMIKA_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/service_worker.test.mjs)
  set_tests_properties(web_service_worker PROPERTIES TIMEOUT 60 ENVIRONMENT "VORMIKA_WEB_SITE=${CMAKE_BINARY_DIR}/web/site")
endif()
