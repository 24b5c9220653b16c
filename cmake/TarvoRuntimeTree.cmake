# Puts the installation files (install/) into the runtime root of the build,
# so that the build folder runs as an installation. A file there that the
# technician edited (an SMS template, a settings file) is never replaced:
# TarvoShippedFile.cmake decides per file from a record of what was shipped.
# Each file is its own build step, so a changed template reaches the runtime
# root on the next build when nobody edited the installed copy.
if(NOT DEFINED TARVO_INSTALL_SOURCE_DIR)
  set(TARVO_INSTALL_SOURCE_DIR ${CMAKE_SOURCE_DIR}/install)
endif()
set(TARVO_SHIPPED_RECORD_DIR ${CMAKE_BINARY_DIR}/shipped-record)
# Program-owned files: always the shipped bytes.
set(TARVO_OWNED_INSTALL_PATTERNS "^_ours/ui_material3/" "^version\\.txt$")

include(${CMAKE_CURRENT_LIST_DIR}/TarvoShippedFile.cmake)

file(GLOB_RECURSE _tarvo_install_files
  LIST_DIRECTORIES false CONFIGURE_DEPENDS
  RELATIVE ${TARVO_INSTALL_SOURCE_DIR}
  ${TARVO_INSTALL_SOURCE_DIR}/*)

set(_tarvo_install_outputs)
foreach(_rel IN LISTS _tarvo_install_files)
  set(_src ${TARVO_INSTALL_SOURCE_DIR}/${_rel})
  set(_dst ${TARVO_RUNTIME_DIR}/${_rel})
  set(_record ${TARVO_SHIPPED_RECORD_DIR}/${_rel}.sha256)
  set(_owned 0)
  foreach(_pattern IN LISTS TARVO_OWNED_INSTALL_PATTERNS)
    if(_rel MATCHES "${_pattern}")
      set(_owned 1)
    endif()
  endforeach()
  # The record is the step's output: the installed file may be newer than the
  # shipped one (edited) without making the step run on every build.
  add_custom_command(OUTPUT ${_record}
    COMMAND ${CMAKE_COMMAND} -DSRC=${_src} -DDST=${_dst} -DRECORD=${_record} -DOWNED=${_owned}
            -P ${CMAKE_CURRENT_LIST_DIR}/TarvoShippedFile.cmake
    DEPENDS ${_src} ${CMAKE_CURRENT_LIST_DIR}/TarvoShippedFile.cmake
    COMMENT "" VERBATIM)
  list(APPEND _tarvo_install_outputs ${_record})
  # A configured (not yet built) folder already holds the installation files,
  # and a file deleted from the runtime root comes back.
  tarvo_put_shipped_file(${_src} ${_dst} ${_record} ${_owned})
endforeach()

add_custom_target(tarvo_install_tree ALL DEPENDS ${_tarvo_install_outputs})

# Qt's own Czech texts (file dialogs, context menus) ship with the
# installation, so that a system without Qt's translations has them too.
find_file(TARVO_QTBASE_CS_QM qtbase_cs.qm
  HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS} /usr/share/qt6/translations
  # Translations are the same on every system: a Windows cross build takes
  # the build machine's file instead of looking inside its library roots.
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(TARVO_QTBASE_CS_QM)
  set(_qm_dst ${TARVO_RUNTIME_DIR}/_ours/translations/qtbase_cs.qm)
  set(_qm_record ${TARVO_SHIPPED_RECORD_DIR}/_ours/translations/qtbase_cs.qm.sha256)
  add_custom_command(OUTPUT ${_qm_record}
    COMMAND ${CMAKE_COMMAND} -DSRC=${TARVO_QTBASE_CS_QM} -DDST=${_qm_dst} -DRECORD=${_qm_record} -DOWNED=1
            -P ${CMAKE_CURRENT_LIST_DIR}/TarvoShippedFile.cmake
    DEPENDS ${TARVO_QTBASE_CS_QM} ${CMAKE_CURRENT_LIST_DIR}/TarvoShippedFile.cmake
    COMMENT "" VERBATIM)
  tarvo_put_shipped_file(${TARVO_QTBASE_CS_QM} ${_qm_dst} ${_qm_record} 1)
  add_custom_target(tarvo_qt_translations ALL DEPENDS ${_qm_record})
  add_dependencies(tarvo_install_tree tarvo_qt_translations)
else()
  message(WARNING "qtbase_cs.qm not found (Debian package qt6-translations-l10n): "
                  "standard dialogs will speak English")
endif()
