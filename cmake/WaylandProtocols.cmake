# SPDX-License-Identifier: MIT
# tzv_wayland_protocol(TARGET xml...): a static library of the client code wayland-scanner makes
# from the XML that wayland-protocols installs (paths below its pkgdatadir), with the headers.
# Generated at build time: no protocol code is kept in the tree.
pkg_get_variable(TZV_WAYLAND_PROTOCOLS wayland-protocols pkgdatadir)
pkg_get_variable(TZV_WAYLAND_SCANNER_PATH wayland-scanner wayland_scanner)
find_program(TZV_WAYLAND_SCANNER NAMES wayland-scanner HINTS "${TZV_WAYLAND_SCANNER_PATH}" REQUIRED)

function(tzv_wayland_protocol target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(MAKE_DIRECTORY ${dir})
  set(sources)
  foreach(xml IN LISTS ARGN)
    get_filename_component(name ${xml} NAME_WE)
    set(in ${TZV_WAYLAND_PROTOCOLS}/${xml})
    add_custom_command(
      OUTPUT ${dir}/${name}-client.h ${dir}/${name}.c
      COMMAND ${TZV_WAYLAND_SCANNER} client-header ${in} ${dir}/${name}-client.h
      COMMAND ${TZV_WAYLAND_SCANNER} private-code ${in} ${dir}/${name}.c
      DEPENDS ${in}
      COMMENT "wayland-scanner ${name}")
    list(APPEND sources ${dir}/${name}.c ${dir}/${name}-client.h)
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${dir})
  target_link_libraries(${target} PUBLIC PkgConfig::WAYLAND_CLIENT)
endfunction()
