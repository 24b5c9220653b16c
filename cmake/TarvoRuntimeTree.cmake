# Copies the installation files (install/) into the runtime root of the build,
# so that the build folder runs as an installation. Each file is its own build
# step, so an edited template reaches the runtime root on the next build.
file(GLOB_RECURSE _tarvo_install_files
  LIST_DIRECTORIES false CONFIGURE_DEPENDS
  RELATIVE ${CMAKE_SOURCE_DIR}/install
  ${CMAKE_SOURCE_DIR}/install/*)

set(_tarvo_install_outputs)
foreach(_rel IN LISTS _tarvo_install_files)
  set(_src ${CMAKE_SOURCE_DIR}/install/${_rel})
  set(_dst ${TARVO_RUNTIME_DIR}/${_rel})
  add_custom_command(OUTPUT ${_dst}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_src} ${_dst}
    DEPENDS ${_src}
    COMMENT "" VERBATIM)
  list(APPEND _tarvo_install_outputs ${_dst})
endforeach()

add_custom_target(tarvo_install_tree ALL DEPENDS ${_tarvo_install_outputs})

# A configured (not yet built) folder already holds the installation files.
file(COPY ${CMAKE_SOURCE_DIR}/install/ DESTINATION ${TARVO_RUNTIME_DIR})
