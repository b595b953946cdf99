# SPDX-License-Identifier: MIT
# Included by an install(CODE) rule with TZV_TEMPLATE (a source file), TZV_DESTINATION, TZV_BIN_DIR
# and TZV_SUITE_DIR (relative to the prefix) set: writes the template for the prefix being
# installed to.
#   @TZV_SUITE_PATH@, @TZV_BIN_PATH@   the folders as they are (DESTDIR not included)
#   @TZV_SUITE_STRING@                 the suite folder as a desktop entry string value
#   @TZV_EXEC_BIN@ ... @TZV_EXEC_END@  a desktop entry Exec argument in the bin folder
#   @TZV_DBUS_SUITE@ ... @TZV_DBUS_END@ a D-Bus service Exec argument in the suite folder
# A path with anything beyond plain characters is quoted whole, so it stays one argument.
# GNUInstallDirs folders may also be given absolute.
foreach(dir SUITE BIN)
  if(IS_ABSOLUTE "${TZV_${dir}_DIR}")
    set(TZV_${dir}_PATH "${TZV_${dir}_DIR}")
  else()
    set(TZV_${dir}_PATH "${CMAKE_INSTALL_PREFIX}/${TZV_${dir}_DIR}")
  endif()
endforeach()
string(REPLACE "\\" "\\\\" TZV_SUITE_STRING "${TZV_SUITE_PATH}")

string(REPLACE "%" "%%" TZV_EXEC_BIN "${TZV_BIN_PATH}")
set(TZV_DBUS_SUITE "${TZV_SUITE_PATH}")
set(TZV_EXEC_END "")
set(TZV_DBUS_END "")
if(CMAKE_INSTALL_PREFIX MATCHES "[^-A-Za-z0-9_./+,@=:]")
  # Inside double quotes the launcher takes \" \` \$ \\ as the characters, and a desktop entry's
  # string escapes then double every backslash.
  string(REPLACE "\\" "\\\\\\\\" TZV_EXEC_BIN "${TZV_EXEC_BIN}")
  string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" TZV_EXEC_BIN "${TZV_EXEC_BIN}")
  set(TZV_EXEC_BIN "\"${TZV_EXEC_BIN}")
  set(TZV_EXEC_END "\"")
  string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" TZV_DBUS_SUITE "${TZV_DBUS_SUITE}")
  set(TZV_DBUS_SUITE "\"${TZV_DBUS_SUITE}")
  set(TZV_DBUS_END "\"")
endif()

get_filename_component(name "${TZV_TEMPLATE}" NAME_WLE)
set(out "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TZV_DESTINATION}/${name}")
message(STATUS "Installing: ${out}")
configure_file("${TZV_TEMPLATE}" "${out}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${out}")
