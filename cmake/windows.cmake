# The Windows build: velkor.exe, velkor-ocr.exe and velkor-server.exe, cross-compiled with
# mingw-w64 against the static Qt, libcurl, SQLite, libsodium, ICU, cpp-httplib and the picture
# libraries that scripts/setup-windows builds, and the package a user installs (a zip and an NSIS installer).
# Configure with that Qt's toolchain file:
#   cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=$QT/lib/cmake/Qt6/qt.toolchain.cmake \
#     -DQT_CHAINLOAD_TOOLCHAIN_FILE=$PWD/cmake/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH=$CURL \
#     -DVELKOR_WIN_SQLITE=... -DVELKOR_WIN_SODIUM=... -DVELKOR_WIN_ICU=... -DVELKOR_WIN_HTTPLIB=... \
#     -DVELKOR_WIN_PNG=... -DVELKOR_WIN_JPEG=... -DVELKOR_WIN_GIF=... \
#     -DVELKOR_BADGE_RENDERER=build/tools/render-svg -DVELKOR_SAMPLE_PICTURES_TOOL=build/tools/make-sample-pictures
# scripts/build-windows does all of this.

set(CMAKE_AUTOMOC ON)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)
# libcurl's package finds zlib again for its users: the static one, so no zlib1.dll is needed.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(CURL REQUIRED CONFIG)
find_package(Threads REQUIRED)

# nlohmann_json is a header-only Debian package; its folder alone is put on the include path, so
# the host's other headers never shadow mingw-w64's.
find_path(VELKOR_NLOHMANN_HEADER nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(VELKOR_NLOHMANN_DIR "${CMAKE_BINARY_DIR}/nlohmann-include")
file(MAKE_DIRECTORY "${VELKOR_NLOHMANN_DIR}")
file(CREATE_LINK "${VELKOR_NLOHMANN_HEADER}/nlohmann" "${VELKOR_NLOHMANN_DIR}/nlohmann" SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${VELKOR_NLOHMANN_DIR}")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# ONNX Runtime: the Windows DLL of the npm package scripts/setup unpacks. GNU ld links straight
# against a DLL's exports; the package carries no import library mingw can read.
set(VELKOR_THIRD_PARTY "${CMAKE_SOURCE_DIR}/third_party" CACHE PATH "Folder with unpacked third-party files")
set(VELKOR_ORT_DLL "${VELKOR_THIRD_PARTY}/onnxruntime/windows/onnxruntime.dll")
if(NOT EXISTS "${VELKOR_ORT_DLL}")
  message(FATAL_ERROR "${VELKOR_ORT_DLL} is missing (scripts/setup unpacks it)")
endif()
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION "${VELKOR_ORT_DLL}"
  IMPORTED_IMPLIB "${VELKOR_ORT_DLL}"
  INTERFACE_INCLUDE_DIRECTORIES "${VELKOR_THIRD_PARTY}/onnxruntime/include")

# The service's libraries, from the cache folders scripts/setup-windows names (find_library does
# not look outside mingw's own root, so they are imported by path).
foreach(dir VELKOR_WIN_SQLITE VELKOR_WIN_SODIUM VELKOR_WIN_ICU VELKOR_WIN_HTTPLIB VELKOR_WIN_PNG VELKOR_WIN_JPEG
    VELKOR_WIN_GIF)
  set(${dir} "" CACHE PATH "A library folder made by scripts/setup-windows")
  if(NOT IS_DIRECTORY "${${dir}}")
    message(FATAL_ERROR "${dir} must name the folder scripts/setup-windows made")
  endif()
endforeach()
add_library(SQLite::SQLite3 STATIC IMPORTED GLOBAL)
set_target_properties(SQLite::SQLite3 PROPERTIES
  IMPORTED_LOCATION "${VELKOR_WIN_SQLITE}/lib/libsqlite3.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VELKOR_WIN_SQLITE}/include")
# advapi32: libsodium's random bytes come from RtlGenRandom.
add_library(velkor_sodium STATIC IMPORTED GLOBAL)
set_target_properties(velkor_sodium PROPERTIES
  IMPORTED_LOCATION "${VELKOR_WIN_SODIUM}/lib/libsodium.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VELKOR_WIN_SODIUM}/include"
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  INTERFACE_LINK_LIBRARIES advapi32)
# ICU's two libraries and a data library holding only what the look-alike check reads.
add_library(ICU::data STATIC IMPORTED GLOBAL)
set_target_properties(ICU::data PROPERTIES IMPORTED_LOCATION "${VELKOR_WIN_ICU}/lib/libsicudt.a")
add_library(ICU::uc STATIC IMPORTED GLOBAL)
set_target_properties(ICU::uc PROPERTIES
  IMPORTED_LOCATION "${VELKOR_WIN_ICU}/lib/libsicuuc.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VELKOR_WIN_ICU}/include"
  INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION
  INTERFACE_LINK_LIBRARIES ICU::data)
add_library(ICU::i18n STATIC IMPORTED GLOBAL)
set_target_properties(ICU::i18n PROPERTIES
  IMPORTED_LOCATION "${VELKOR_WIN_ICU}/lib/libsicuin.a"
  INTERFACE_LINK_LIBRARIES ICU::uc)
# cpp-httplib as its one header, with gzip answers like the Linux build and no TLS (the service
# speaks plain HTTP; a proxy in front of it does TLS).
find_package(ZLIB REQUIRED)
add_library(httplib INTERFACE)
target_include_directories(httplib SYSTEM INTERFACE "${VELKOR_WIN_HTTPLIB}/include")
target_compile_definitions(httplib INTERFACE CPPHTTPLIB_ZLIB_SUPPORT _WIN32_WINNT=0x0A00)
target_link_libraries(httplib INTERFACE ZLIB::ZLIB ws2_32 Threads::Threads)
# The picture libraries the service checks uploads with, under the names CMake's own find modules
# give them on Linux. No WebP: the Windows program has no WebP reader, so its service stores none.
add_library(PNG::PNG STATIC IMPORTED GLOBAL)
set_target_properties(PNG::PNG PROPERTIES
  IMPORTED_LOCATION "${VELKOR_WIN_PNG}/lib/libpng16.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VELKOR_WIN_PNG}/include"
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_library(JPEG::JPEG STATIC IMPORTED GLOBAL)
set_target_properties(JPEG::JPEG PROPERTIES
  IMPORTED_LOCATION "${VELKOR_WIN_JPEG}/lib/libjpeg.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VELKOR_WIN_JPEG}/include")
add_library(GIF::GIF STATIC IMPORTED GLOBAL)
set_target_properties(GIF::GIF PROPERTIES
  IMPORTED_LOCATION "${VELKOR_WIN_GIF}/lib/libgif.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VELKOR_WIN_GIF}/include")

# Every program is one self-contained file: the compiler's runtime is linked in.
add_compile_definitions(UNICODE _UNICODE)
add_link_options(-static)

# The shop badge is drawn from an SVG picture on Linux; the Windows Qt has no SVG module, so the
# same picture is rendered at build time by the host's Qt (tools/render-svg of the Linux build).
set(VELKOR_BADGE_RENDERER "" CACHE FILEPATH "The Linux build's render-svg tool")
if(NOT EXISTS "${VELKOR_BADGE_RENDERER}")
  message(FATAL_ERROR "VELKOR_BADGE_RENDERER must name the Linux build's render-svg tool")
endif()
set(VELKOR_BADGE_PNG "${CMAKE_BINARY_DIR}/assets/shop_hint_badge.png")

add_subdirectory(velkor)
add_subdirectory(app)
add_subdirectory(server)
add_executable(velkor-ocr tools/velkor_ocr.cpp)
target_link_libraries(velkor-ocr PRIVATE velkor_shop)
# The end-to-end test under Wine shows the shop on the screen through this helper (not installed).
add_executable(shop-window tests/wine_app/windows/shop_window.cpp)
target_link_options(shop-window PRIVATE -municode)
target_link_libraries(shop-window PRIVATE user32 gdi32)

include(cmake/windows_package.cmake)
