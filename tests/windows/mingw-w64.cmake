# The project's mingw-w64 toolchain (the same one the Windows program is built with).
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/mingw-w64-x86_64.cmake")
