# `cmake --install <build> --prefix <dir>` lays the program out for a package.
#
# Windows (what the installer packs): everything in one folder, so the program finds its Qt
# runtime and sing-box.exe beside itself:
#   lirano-vpn.exe, lirano-cli.exe, lirano-tunnel.exe (the service), Qt DLLs + plugins + QML modules (windeployqt), the
#   libraries' DLLs (libsodium, QtKeychain, QCoro), licences/, and sing-box.exe (staged by the
#   packaging step from LIRANO_SING_BOX_EXE; the program's own folder is searched first).
# Elsewhere: bin/lirano-vpn, bin/lirano-cli, bin/lirano-tunnel, the systemd unit of the tunnel
# service (lib/systemd/system/lirano-tunnel.service), share/lirano-vpn/licences/. Artwork and
# fonts are Qt resources inside the executable, so no data files travel beside it.
include(GNUInstallDirs)

if(WIN32)
  set(LIRANO_INSTALL_BIN .)
  set(LIRANO_INSTALL_DATA .)
else()
  set(LIRANO_INSTALL_BIN ${CMAKE_INSTALL_BINDIR})
  set(LIRANO_INSTALL_DATA ${CMAKE_INSTALL_DATADIR}/lirano-vpn)
endif()

# Every library but the system's is linked statically: no RPATH to set.
set_target_properties(lirano-vpn lirano-cli lirano-tunnel PROPERTIES INSTALL_RPATH "")
install(TARGETS lirano-vpn lirano-cli lirano-tunnel RUNTIME DESTINATION ${LIRANO_INSTALL_BIN})
if(NOT WIN32)
  # The unit names the service's installed path, known only at install time (--prefix).
  install(CODE "set(LIRANO_TUNNEL_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/lirano-tunnel\")
configure_file([[${PROJECT_SOURCE_DIR}/packaging/linux/lirano-tunnel.service.in]]
               \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/lirano-tunnel.service\" @ONLY)
message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/lirano-tunnel.service\")")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/assets/fonts/COPYRIGHT-Manrope.txt
        DESTINATION ${LIRANO_INSTALL_DATA}/licences)

set(LIRANO_SING_BOX_EXE "" CACHE FILEPATH "sing-box executable to install beside the program (packaging)")
if(LIRANO_SING_BOX_EXE)
  install(PROGRAMS ${LIRANO_SING_BOX_EXE} DESTINATION ${LIRANO_INSTALL_BIN})
endif()

if(WIN32)
  # The Qt runtime (windeployqt, with the QML modules the screens import) and the other
  # libraries' DLLs: vcpkg puts them beside the built executable; QCoro and QtKeychain sit under
  # a prefix of CMAKE_PREFIX_PATH.
  set(_qt_bin "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
  find_program(LIRANO_WINDEPLOYQT windeployqt HINTS "${_qt_bin}" REQUIRED)
  set(_dll_dirs "$<TARGET_FILE_DIR:lirano-vpn>" "${_qt_bin}")
  foreach(_prefix IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND _dll_dirs "${_prefix}/bin")
  endforeach()
  install(CODE "set(LIRANO_WINDEPLOYQT [[${LIRANO_WINDEPLOYQT}]])
set(LIRANO_QML_DIR [[${PROJECT_SOURCE_DIR}/src/ui]])
set(LIRANO_DLL_DIRS [[${_dll_dirs}]])")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/LiranoDeployWindows.cmake)
endif()
