# The game as a desktop program: the information options, and the Debian packages built, checked, unpacked and run.
set(VORMIKA_WITH_RUNTIME_DIR sh ${CMAKE_CURRENT_SOURCE_DIR}/support/with_runtime_dir.sh)
add_test(NAME vormika_version_option COMMAND ${VORMIKA_WITH_RUNTIME_DIR} $<TARGET_FILE:vormika> --version)
set_tests_properties(vormika_version_option PROPERTIES PASS_REGULAR_EXPRESSION "^vormika ${PROJECT_VERSION}\n$")
add_test(NAME vormika_help_option COMMAND ${VORMIKA_WITH_RUNTIME_DIR} $<TARGET_FILE:vormika> --help)
set_tests_properties(vormika_help_option PROPERTIES
  PASS_REGULAR_EXPRESSION "Usage: vormika \\[logo=yes\\|logo=pause\\|logo=no\\].*--version")

# Packaging takes the optimised program; the sanitizer build skips it.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_test(NAME debian_package
    COMMAND ${VORMIKA_WITH_RUNTIME_DIR} bash ${CMAKE_CURRENT_SOURCE_DIR}/package/test_debian_package.sh
            ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${VORMIKA_APP_ID} $<IF:$<TARGET_EXISTS:vormika-station>,1,0>)
  set_tests_properties(debian_package PROPERTIES TIMEOUT 300)
endif()
add_test(NAME station_package_scripts_set_modes
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/test_station_scripts.sh ${CMAKE_SOURCE_DIR}/cmake/debian/station)
add_test(NAME lintian_check_fails_without_a_finished_lintian
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/test_check_lintian.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/package/check_lintian.sh)
