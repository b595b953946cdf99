# SPDX-License-Identifier: MIT
# cmake -DTEMPLATE=in -DPICGEN=picgen -DBACKGROUND=bmp -DICON=ico -DOUT=out -P FillForm.cmake
# Replaces @BACKGROUND@ and @ICON@ in a text form with the pictures as hex lines, indented like
# the token: the bitmap with its count in front (Bitmap.Data), the icon as it is (Icon.Data).
file(READ ${TEMPLATE} text)
set(BACKGROUND_KIND bitmap)
set(ICON_KIND icon)
foreach(token BACKGROUND ICON)
  execute_process(COMMAND ${PICGEN} --form-hex ${${token}} ${${token}_KIND}
                  OUTPUT_VARIABLE hex RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "picgen --form-hex ${${token}} failed")
  endif()
  string(STRIP "${hex}" hex)
  string(REGEX MATCH "\n( *)@${token}@" found "${text}")
  if(NOT found)
    message(FATAL_ERROR "${TEMPLATE}: no @${token}@")
  endif()
  string(REPLACE "\n" "\n${CMAKE_MATCH_1}" hex "${hex}")
  string(REPLACE "@${token}@" "${hex}" text "${text}")
endforeach()
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
