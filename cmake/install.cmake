# Install layout (GNU dirs): the program and tools in bin/, ONNX Runtime in lib/velkor/ (found
# through the RPATH), the assets and the model in share/velkor/ (where the program looks beside
# its binary), the desktop entry, icon and AppStream metadata where desktops find them.
# `cmake --install build --prefix /usr/local`; `cpack --config build/CPackConfig.cmake -G DEB`
# builds the Debian package.
include(GNUInstallDirs)

set(VELKOR_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/velkor")
set(VELKOR_SHAREDIR "${CMAKE_INSTALL_DATADIR}/velkor")

set_target_properties(velkor velkor-ocr PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${VELKOR_PRIVATE_LIBDIR}")
install(TARGETS velkor velkor-data velkor-ocr velkor-server RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${ONNXRUNTIME_LIBRARY}" DESTINATION "${VELKOR_PRIVATE_LIBDIR}" RENAME libonnxruntime.so.1)

install(DIRECTORY "${CMAKE_SOURCE_DIR}/velkor/assets" DESTINATION "${VELKOR_SHAREDIR}")
# The model is fetched by scripts/setup; an install without it would start and then fail to read
# the shop, so its absence stops the install instead.
foreach(model_file ch_PP-OCRv4_rec_mobile.onnx ppocr_keys_v1.txt)
  install(CODE "
    if(NOT EXISTS \"${CMAKE_SOURCE_DIR}/velkor/models/${model_file}\")
      message(FATAL_ERROR \"velkor/models/${model_file} is missing: run scripts/setup first\")
    endif()")
  install(FILES "${CMAKE_SOURCE_DIR}/velkor/models/${model_file}" DESTINATION "${VELKOR_SHAREDIR}/models" OPTIONAL)
endforeach()
# The 8-bit copy that reads first, made by scripts/build; the program runs without it.
install(FILES "${CMAKE_SOURCE_DIR}/velkor/models/ch_PP-OCRv4_rec_mobile_int8.onnx"
  DESTINATION "${VELKOR_SHAREDIR}/models" OPTIONAL)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/server/sample/" DESTINATION "${VELKOR_SHAREDIR}/sample"
  FILES_MATCHING PATTERN "*.json")
# The stand-in pictures the build draws (tools/CMakeLists.txt), served by the program's own service.
install(DIRECTORY "${CMAKE_BINARY_DIR}/sample/pictures" DESTINATION "${VELKOR_SHAREDIR}/sample")

install(FILES "${CMAKE_SOURCE_DIR}/packaging/linux/velkor.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/velkor/assets/Velkor.png"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps" RENAME velkor.png)
configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/io.github.velkor.Velkor.metainfo.xml"
  "${CMAKE_BINARY_DIR}/io.github.velkor.Velkor.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/io.github.velkor.Velkor.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

set(CPACK_PACKAGE_NAME velkor)
set(CPACK_PACKAGE_VENDOR "Velkor")
set(CPACK_PACKAGE_CONTACT "Velkor developers <dev@velkor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion for Teamfight Tactics, set 17")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_SOURCE_DIR}/third_party/onnxruntime/lib")
# Chinese fonts; Qt's own dialog texts in Chinese; WebP pictures from the community feed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n, qt6-image-formats-plugins")
include(CPack)
