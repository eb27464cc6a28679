# Runs at `cmake --install` time on Windows (see LiranoInstall.cmake, which sets the variables).
set(_prefix "${CMAKE_INSTALL_PREFIX}")
execute_process(
  COMMAND "${LIRANO_WINDEPLOYQT}" --release --no-translations --no-system-d3d-compiler
          --no-opengl-sw --qmldir "${LIRANO_QML_DIR}" "${_prefix}/lirano-vpn.exe"
  COMMAND_ERROR_IS_FATAL ANY)
set(_executables "${_prefix}/lirano-vpn.exe" "${_prefix}/lirano-cli.exe")
# The tunnel service, where it is built.
if(EXISTS "${_prefix}/lirano-tunnel.exe")
  list(APPEND _executables "${_prefix}/lirano-tunnel.exe")
endif()
foreach(_exe IN LISTS _executables)
  if(NOT _exe MATCHES "lirano-vpn\\.exe$")
    execute_process(COMMAND "${LIRANO_WINDEPLOYQT}" --release --no-translations "${_exe}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${_executables}
  RESOLVED_DEPENDENCIES_VAR _deps
  UNRESOLVED_DEPENDENCIES_VAR _missing
  DIRECTORIES ${LIRANO_DLL_DIRS}
  PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
  POST_EXCLUDE_REGEXES ".*[/\\\\][Ss]ystem32[/\\\\].*")
if(_missing)
  message(WARNING "DLLs not found for the package: ${_missing}")
endif()
file(INSTALL ${_deps} DESTINATION "${_prefix}")
