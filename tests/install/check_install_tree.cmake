# Installs the build into a fresh folder and compares the tree with the expected layout.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -P check_install_tree.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
file(GLOB_RECURSE got RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT got)
set(expected bin/lirano-cli bin/lirano-tunnel bin/lirano-vpn lib/systemd/system/lirano-tunnel.service
             share/lirano-vpn/licences/COPYRIGHT-Manrope.txt)
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "installed tree:\n  ${got}\nexpected:\n  ${expected}")
endif()
foreach(exe bin/lirano-vpn bin/lirano-cli bin/lirano-tunnel)
  execute_process(COMMAND test -x "${PREFIX}/${exe}" RESULT_VARIABLE not_executable)
  if(not_executable)
    message(FATAL_ERROR "${exe} is not executable")
  endif()
endforeach()
# The unit starts the installed service with only the right to manage network interfaces.
file(READ "${PREFIX}/lib/systemd/system/lirano-tunnel.service" unit)
foreach(line "ExecStart=${PREFIX}/bin/lirano-tunnel" "CapabilityBoundingSet=CAP_NET_ADMIN"
             "AmbientCapabilities=CAP_NET_ADMIN" "RuntimeDirectory=lirano-tunnel"
             "StateDirectory=lirano-tunnel")
  string(FIND "${unit}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the unit lacks \"${line}\"")
  endif()
endforeach()
message(STATUS "install tree as expected: ${got}")
