# What a Windows user installs: one folder with velkor.exe, velkor-ocr.exe, onnxruntime.dll, the
# recognition model and the pictures, runnable from wherever it is unpacked. `cmake --build
# build/win --target package` writes both forms, named with the version:
#   velkor-VERSION-win64.zip        unpack anywhere and start velkor.exe
#   velkor-VERSION-win64.exe        NSIS installer with a Start-menu entry and an uninstaller

set_target_properties(velkor PROPERTIES WIN32_EXECUTABLE ON)
install(TARGETS velkor velkor-ocr RUNTIME DESTINATION .)
install(FILES "${VELKOR_ORT_DLL}" DESTINATION .)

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

# Licences of what the program carries: Qt (LGPL 3, linked statically; see README), libcurl.
install(FILES /usr/share/common-licenses/LGPL-3 DESTINATION licenses RENAME Qt-LGPL-3.0.txt)
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licenses RENAME GPL-3.0.txt)
install(FILES /usr/share/doc/libcurl4/copyright DESTINATION licenses RENAME curl-copyright.txt)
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
