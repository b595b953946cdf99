# SPDX-License-Identifier: MIT
# tzv_form_resource(<target> <form.txt>): compiles a text form with formc at build time and links
# the binary stream into <target> as the resource named after the form class in upper case
# ("TFORM1"). A relative form path is taken from the current source directory; pass an absolute
# path for a form generated in the build tree.
function(tzv_form_resource target form)
  get_filename_component(src "${form}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(stem "${src}" NAME_WE)
  set(res "${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}.res")
  set(cpp "${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_res.cpp")
  add_custom_command(OUTPUT "${res}"
    COMMAND formc "${src}" -o "${res}"
    DEPENDS formc "${src}"
    COMMENT "Compiling form ${form}"
    VERBATIM)
  add_custom_command(OUTPUT "${cpp}"
    COMMAND formc --embed "${res}" -o "${cpp}"
    DEPENDS formc "${res}"
    COMMENT "Embedding form ${form}"
    VERBATIM)
  target_sources(${target} PRIVATE "${cpp}")
  target_link_libraries(${target} PRIVATE tzv_classes)
endfunction()
