# The browser version: the WebAssembly core against the native one, and the page in a real browser.
if(TARGET vormika_wasm_core)
  find_program(VORMIKA_NODE node REQUIRED)
  add_test(NAME web_differential
    COMMAND ${VORMIKA_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/differential.test.mjs
            $<TARGET_FILE:vormika_trace> ${VORMIKA_WASM_CORE} 500 1)
  set_tests_properties(web_differential PROPERTIES TIMEOUT 300)
endif()
