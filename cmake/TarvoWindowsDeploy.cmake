# A Windows build folder's runtime/ is a complete installation too: after the
# executable and its modules, the DLLs they import and Qt's plugins join them,
# and the import check runs (scripts/windows-deploy.sh).
add_custom_target(tarvo_windows_deploy ALL
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows-deploy.sh ${TARVO_RUNTIME_DIR} ${TARVO_WINDOWS_DEPS}
  COMMENT "Windows runtime folder: imported DLLs, Qt plugins, import check"
  VERBATIM)
add_dependencies(tarvo_windows_deploy tarvo-launcher)
