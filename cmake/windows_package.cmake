# What a Windows user installs: one folder with velkor.exe, velkor-ocr.exe, velkor-server.exe (the
# local service velkor.exe starts when none answers), onnxruntime.dll, the recognition model, the
# pictures and the service's sample data, runnable from wherever it is unpacked. `cmake --build
# build/win --target package` writes both forms, named with the version:
#   velkor-VERSION-win64.zip        unpack anywhere and start velkor.exe
#   velkor-VERSION-win64.exe        NSIS installer with a Start-menu entry and an uninstaller

set_target_properties(velkor PROPERTIES WIN32_EXECUTABLE ON)
install(TARGETS velkor velkor-ocr velkor-server RUNTIME DESTINATION .)
install(FILES "${VELKOR_ORT_DLL}" DESTINATION .)

# The service's sample comps and their stand-in pictures, drawn by the Linux build's
# make-sample-pictures (the Windows program needs no picture tool of its own).
set(VELKOR_SAMPLE_PICTURES_TOOL "" CACHE FILEPATH "The Linux build's make-sample-pictures tool")
if(NOT EXISTS "${VELKOR_SAMPLE_PICTURES_TOOL}")
  message(FATAL_ERROR "VELKOR_SAMPLE_PICTURES_TOOL must name the Linux build's make-sample-pictures tool")
endif()
set(VELKOR_SAMPLE_STATIC "${CMAKE_SOURCE_DIR}/server/sample/static.json")
set(VELKOR_SAMPLE_PICTURES "${CMAKE_BINARY_DIR}/sample/pictures")
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/sample/pictures.stamp"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${VELKOR_SAMPLE_PICTURES}"
  COMMAND "${VELKOR_SAMPLE_PICTURES_TOOL}" "${VELKOR_SAMPLE_STATIC}" "${VELKOR_SAMPLE_PICTURES}"
  COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_BINARY_DIR}/sample/pictures.stamp"
  DEPENDS "${VELKOR_SAMPLE_STATIC}" "${VELKOR_SAMPLE_PICTURES_TOOL}"
  COMMENT "Drawing the sample pictures")
add_custom_target(velkor_sample_pictures ALL DEPENDS "${CMAKE_BINARY_DIR}/sample/pictures.stamp")
install(FILES "${CMAKE_SOURCE_DIR}/server/sample/analysis.json" "${VELKOR_SAMPLE_STATIC}" DESTINATION sample)
install(DIRECTORY "${VELKOR_SAMPLE_PICTURES}/" DESTINATION sample/pictures)

# The model files are links into the unpacked npm package in a checkout: install what they name.
foreach(model ch_PP-OCRv4_rec_mobile.onnx ppocr_keys_v1.txt)
  file(REAL_PATH "${CMAKE_SOURCE_DIR}/velkor/models/${model}" model_file)
  if(NOT EXISTS "${model_file}")
    message(FATAL_ERROR "velkor/models/${model} is missing (scripts/setup fetches it)")
  endif()
  install(FILES "${model_file}" DESTINATION models RENAME "${model}")
endforeach()
# The 8-bit copy that reads first, when scripts/build has made it (the program runs without it).
set(VELKOR_INT8_MODEL "${CMAKE_SOURCE_DIR}/velkor/models/ch_PP-OCRv4_rec_mobile_int8.onnx")
if(EXISTS "${VELKOR_INT8_MODEL}")
  install(FILES "${VELKOR_INT8_MODEL}" DESTINATION models)
endif()
install(FILES "${CMAKE_SOURCE_DIR}/velkor/assets/Velkor.png" "${VELKOR_BADGE_PNG}" DESTINATION assets)

# Licences of what the programs carry: Qt (LGPL 3, linked statically; see README), libcurl, and
# in the service SQLite (public domain), libsodium, ICU and cpp-httplib.
install(FILES /usr/share/common-licenses/LGPL-3 DESTINATION licenses RENAME Qt-LGPL-3.0.txt)
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licenses RENAME GPL-3.0.txt)
install(FILES /usr/share/doc/libcurl4/copyright DESTINATION licenses RENAME curl-copyright.txt)
foreach(licence libsodium23:libsodium libicu72:icu libcpp-httplib0.11:cpp-httplib libsqlite3-0:sqlite)
  string(REPLACE ":" ";" licence "${licence}")
  list(GET licence 0 package)
  list(GET licence 1 name)
  if(NOT EXISTS "/usr/share/doc/${package}/copyright")
    message(FATAL_ERROR "/usr/share/doc/${package}/copyright is missing (the licence of ${name})")
  endif()
  install(FILES "/usr/share/doc/${package}/copyright" DESTINATION licenses RENAME "${name}-copyright.txt")
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/cmake/windows_readme.txt" DESTINATION . RENAME README.txt)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME velkor)
set(CPACK_PACKAGE_VENDOR Velkor)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velkor TFT companion")
set(CPACK_PACKAGE_FILE_NAME "velkor-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Velkor)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_EXECUTABLES velkor Velkor)
set(CPACK_NSIS_PACKAGE_NAME Velkor)
set(CPACK_NSIS_DISPLAY_NAME "Velkor ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALLED_ICON_NAME velkor.exe)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_MUI_FINISHPAGE_RUN velkor.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/cmake/windows_readme.txt")
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Debug symbols stay in the build folder: the packaged programs are stripped.
set(CPACK_STRIP_FILES ON)
include(CPack)
