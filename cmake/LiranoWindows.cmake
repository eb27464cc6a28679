# Windows: what every executable carries, and the compiler's runtime for the package.
#
#   lirano_windows_executable(<target> DESCRIPTION "<what it is, in Russian>")
#
# adds a version resource (the project's version and LIRANO_BUILD_NUMBER: the installer reads
# its own version from lirano-vpn.exe), the application icon (packaging/windows/lirano-vpn.ico,
# redrawn by packaging/windows/make-icon) and the manifest (cmake/windows/lirano.manifest: runs
# as the invoker, per-monitor DPI aware, UTF-8 active code page, Windows 10/11). One line per
# executable; nothing happens on other systems.
set(LIRANO_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR}/windows)

if(WIN32)
  enable_language(RC)
endif()

function(lirano_windows_executable target)
  cmake_parse_arguments(W "" "DESCRIPTION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  set(LIRANO_RC_TARGET ${target})
  set(LIRANO_RC_DESCRIPTION "${W_DESCRIPTION}")
  set(LIRANO_RC_PRODUCT "ЛираноVPN")
  set(LIRANO_RC_BUILD 0)
  if(LIRANO_BUILD_NUMBER MATCHES "^[0-9]+$" AND LIRANO_BUILD_NUMBER LESS 65536)
    set(LIRANO_RC_BUILD ${LIRANO_BUILD_NUMBER})
  endif()
  set(LIRANO_RC_ICON "${PROJECT_SOURCE_DIR}/packaging/windows/lirano-vpn.ico")
  set(LIRANO_RC_MANIFEST "${LIRANO_WINDOWS_DIR}/lirano.manifest")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${LIRANO_WINDOWS_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${LIRANO_RC_ICON} ${LIRANO_RC_MANIFEST})
  if(MSVC)
    # The linker merges this manifest into the one it writes; its own UAC part would repeat ours.
    target_sources(${target} PRIVATE ${LIRANO_RC_MANIFEST})
    target_link_options(${target} PRIVATE /MANIFESTUAC:NO)
  endif()
endfunction()

# The Visual C++ runtime DLLs beside the program (app-local, as Microsoft allows), so a PC
# without the redistributable does not fail with "MSVCP140.dll was not found". The Universal
# CRT is part of Windows 10 and later.
if(WIN32 AND MSVC)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_LIBS_SKIP ON)
  include(InstallRequiredSystemLibraries)
  if(NOT CMAKE_INSTALL_SYSTEM_RUNTIME_LIBS)
    message(FATAL_ERROR "The Visual C++ runtime DLLs were not found (InstallRequiredSystemLibraries)")
  endif()
  install(PROGRAMS ${CMAKE_INSTALL_SYSTEM_RUNTIME_LIBS} DESTINATION .)
endif()
