# SPDX-License-Identifier: MIT
# tzv_program_form(<target> <Form1.txt.in> <background.bmp>): fills the program's form source
# with the generated background picture and icon, then compiles and links it as TFORM1.

function(tzv_program_form target template background)
  get_filename_component(src "${template}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(bmp ${TZV_PICTURES_DIR}/${background})
  set(ico ${TZV_PICTURES_DIR}/tzv11.ico)
  set(form ${CMAKE_CURRENT_BINARY_DIR}/Form1.txt)
  add_custom_command(OUTPUT ${form}
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${src} -DPICGEN=$<TARGET_FILE:picgen>
            -DBACKGROUND=${bmp} -DICON=${ico} -DOUT=${form}
            -P ${PROJECT_SOURCE_DIR}/cmake/FillForm.cmake
    DEPENDS ${src} ${bmp} ${ico} picgen tzv_pictures ${PROJECT_SOURCE_DIR}/cmake/FillForm.cmake
    COMMENT "Filling the pictures into ${target}'s form"
    VERBATIM)
  tzv_form_resource(${target} ${form})
endfunction()
