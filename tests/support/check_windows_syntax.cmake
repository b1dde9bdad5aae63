# Compiles every velkor/platform/*_win.cpp for Windows with mingw-w64 (syntax only), so the
# Windows-only sources, which the Linux build never compiles, stay buildable.
# Run as: cmake -DSOURCE_DIR=<repo> -DCOMPILER=<x86_64-w64-mingw32-g++> -P check_windows_syntax.cmake
file(GLOB sources "${SOURCE_DIR}/velkor/platform/*_win.cpp")
if(NOT sources)
  message(FATAL_ERROR "no Windows sources found under ${SOURCE_DIR}/velkor/platform")
endif()
set(failed 0)
foreach(source IN LISTS sources)
  execute_process(
    COMMAND "${COMPILER}" -std=c++20 -fsyntax-only -Wall -I "${SOURCE_DIR}" "${source}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(result EQUAL 0)
    message(STATUS "ok: ${source}")
  else()
    message("${out}${err}")
    message(SEND_ERROR "does not compile for Windows: ${source}")
    set(failed 1)
  endif()
endforeach()
