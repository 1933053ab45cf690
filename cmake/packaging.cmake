# Debian packages by `cpack -G DEB` in the build folder: vormika (the game) and, when the station is built,
# vormika-station. Everything installed without a component is the game's.
set(VORMIKA_PACKAGE_MAINTAINER "The Vormika developers <vormika@users.noreply.github.com>")
set(VORMIKA_PACKAGE_DOC_DIR ${CMAKE_BINARY_DIR}/package-doc)
# The changelog carries the release's date, not the build's.
if(NOT VORMIKA_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  message(FATAL_ERROR "VORMIKA_RELEASE_DATE must be set as YYYY-MM-DD, not '${VORMIKA_RELEASE_DATE}'")
endif()
execute_process(COMMAND date -u -R -d "${VORMIKA_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE VORMIKA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# Each package's copyright and changelog, as Debian expects in /usr/share/doc/<package>.
function(vormika_package_docs package component)
  set(CPACK_DEBIAN_CHANGELOG_PACKAGE ${package})
  set(dir ${VORMIKA_PACKAGE_DOC_DIR}/${package})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/changelog.in ${dir}/changelog @ONLY)
  add_custom_command(
    OUTPUT ${dir}/changelog.gz
    COMMAND ${VORMIKA_GZIP} -9nkf ${dir}/changelog
    DEPENDS ${dir}/changelog
    VERBATIM)
  add_custom_target(vormika_package_docs_${component} ALL DEPENDS ${dir}/changelog.gz)
  install(FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/copyright ${dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

vormika_package_docs(vormika Unspecified)
set(CPACK_COMPONENTS_ALL Unspecified)
if(TARGET vormika-station)
  vormika_package_docs(vormika-station station)
  list(APPEND CPACK_COMPONENTS_ALL station)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vormika)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vormika developers")
set(CPACK_PACKAGE_CONTACT ${VORMIKA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORMIKA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vormika.github.io/")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/games-link.cmake)

# The game: the music needs a General MIDI soundfont, the messages a Japanese font.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME vormika)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SECTION games)
# SDL2_mixer is opened at the first sound, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS "libsdl2-mixer-2.0-0, timgm6mb-soundfont | fluid-soundfont-gm, fonts-ipafont-gothic")
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION
"curling target game
Vormika is a curling target game for the desktop. Press GO! while the power
gauge swings, then sweep the ice ahead of the stone with the mouse to keep it
running, and stop it as close to the centre of the target as you can.

Four levels change the ice and the speed of play; the best three results of
each level are kept and can be posted to a high-score station on the web.")

# The station: a system user of its own; its service is installed but neither enabled nor started.
set(CPACK_DEBIAN_STATION_PACKAGE_NAME vormika-station)
set(CPACK_DEBIAN_STATION_PACKAGE_SECTION net)
set(CPACK_DEBIAN_STATION_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_STATION_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/station/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/station/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/station/postrm)
set(CPACK_DEBIAN_STATION_DESCRIPTION
"high-score station for the Vormika curling game
The station receives the high scores that players of Vormika post from the
game's upload page, checks them and keeps them, and shows the standings of
every level as web pages.

It runs as the system user vormika-station; its systemd service is installed
but neither enabled nor started.")

include(CPack)
