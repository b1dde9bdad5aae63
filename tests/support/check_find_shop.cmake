# velkor-ocr --find-shop on a rendered 1920 × 1080 game screen: the printed name areas and buy
# points are those of the picture's own calibration within a few pixels; a picture without a shop
# is refused with exit 1 and a Chinese message.
# Run as: cmake -DMAKE_PICTURE=<make-shop-picture> -DVELKOR_OCR=<velkor-ocr> -DWORK=<dir> -P …
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${MAKE_PICTURE}" --game "${WORK}/game.png" "${WORK}/truth.json" 金克丝 烬 "" 阿卡丽 俄洛伊
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make-shop-picture failed (${rc}): ${err}")
endif()
execute_process(COMMAND "${VELKOR_OCR}" --find-shop "${WORK}/game.png" RESULT_VARIABLE rc OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "velkor-ocr --find-shop failed (${rc}): ${err}")
endif()
file(READ "${WORK}/truth.json" truth)
foreach(key ocr_rects slot_points)
  string(JSON slots LENGTH "${out}" ${key})
  if(NOT slots EQUAL 5)
    message(FATAL_ERROR "${key}: ${slots} entries in ${out}")
  endif()
  foreach(i RANGE 4)
    string(JSON n LENGTH "${out}" ${key} ${i})
    math(EXPR last "${n} - 1")
    foreach(k RANGE ${last})
      string(JSON got GET "${out}" ${key} ${i} ${k})
      string(JSON want GET "${truth}" ${key} ${i} ${k})
      math(EXPR diff "${got} - ${want}")
      if(diff GREATER 3 OR diff LESS -3)
        message(FATAL_ERROR "${key}[${i}][${k}] is ${got}, the picture's is ${want}:\n${out}")
      endif()
    endforeach()
  endforeach()
endforeach()
# Cards without the game's coins (another program's picture of a shop), and a file that is no
# picture.
execute_process(COMMAND "${MAKE_PICTURE}" "${WORK}/plain.png" "${WORK}/plain.json" "" "" "" "" ""
  RESULT_VARIABLE rc)
execute_process(COMMAND "${VELKOR_OCR}" --find-shop "${WORK}/plain.png" RESULT_VARIABLE rc OUTPUT_VARIABLE none
  ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "没有找到商店" OR NOT none STREQUAL "")
  message(FATAL_ERROR "a picture without a shop was not refused: ${rc} ${err} ${none}")
endif()
execute_process(COMMAND "${VELKOR_OCR}" --find-shop "${WORK}/truth.json" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "无法读取图片")
  message(FATAL_ERROR "a file that is no picture was not refused: ${rc} ${err}")
endif()
message(STATUS "found: ${out}")
