# Runs at `cmake --install` time on Windows (see LiranoInstall.cmake, which sets the variables).
set(_prefix "${CMAKE_INSTALL_PREFIX}")
execute_process(
  COMMAND "${LIRANO_WINDEPLOYQT}" --release --no-translations --no-system-d3d-compiler
          --no-opengl-sw --qmldir "${LIRANO_QML_DIR}" "${_prefix}/lirano-vpn.exe"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${LIRANO_WINDEPLOYQT}" --release --no-translations "${_prefix}/lirano-cli.exe"
  COMMAND_ERROR_IS_FATAL ANY)
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${_prefix}/lirano-vpn.exe" "${_prefix}/lirano-cli.exe"
  RESOLVED_DEPENDENCIES_VAR _deps
  UNRESOLVED_DEPENDENCIES_VAR _missing
  DIRECTORIES ${LIRANO_DLL_DIRS}
  PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
  POST_EXCLUDE_REGEXES ".*[/\\\\][Ss]ystem32[/\\\\].*")
if(_missing)
  message(WARNING "DLLs not found for the package: ${_missing}")
endif()
file(INSTALL ${_deps} DESTINATION "${_prefix}")
