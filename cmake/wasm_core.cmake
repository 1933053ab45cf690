# The browser's game core, built by Emscripten inside the native build so that the station can embed the page
# and the tests can compare both builds. The same sources and flags as `cmake --preset wasm`.
set(VORMIKA_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    CACHE FILEPATH "Emscripten's CMake toolchain file")
find_program(VORMIKA_EMXX em++)
if(VORMIKA_EMXX AND EXISTS ${VORMIKA_EMSCRIPTEN_TOOLCHAIN})
  set(VORMIKA_WEB_DEFAULT ON)
else()
  set(VORMIKA_WEB_DEFAULT OFF)
endif()
option(VORMIKA_WEB "Build the browser version (needs emscripten and node)" ${VORMIKA_WEB_DEFAULT})

if(VORMIKA_WEB)
  include(ExternalProject)
  # Debian's emscripten runs its optimiser under node, which must find Debian's node modules.
  set(VORMIKA_EM_ENV ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  set(VORMIKA_WASM_CORE ${CMAKE_BINARY_DIR}/wasm/bin/vormika_core.wasm)
  ExternalProject_Add(vormika_wasm_core
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/wasm
    CONFIGURE_COMMAND ${VORMIKA_EM_ENV} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -G Ninja
      -DCMAKE_TOOLCHAIN_FILE=${VORMIKA_EMSCRIPTEN_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
      -DVORMIKA_BUILD_TESTS=OFF -DVORMIKA_BUILD_BENCH=OFF
    BUILD_COMMAND ${VORMIKA_EM_ENV} ${CMAKE_COMMAND} --build <BINARY_DIR>
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${VORMIKA_WASM_CORE})
endif()
