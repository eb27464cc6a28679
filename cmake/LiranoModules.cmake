# Each folder under src/core and src/features is one static library named after its path
# (core_api, features_home, ...). Sources are picked up by glob, so adding a file needs no
# CMake edit; dependencies are declared with lirano_module(... DEPS ...).
# Precompiled headers (GCC and Clang): the standard library, Qt, QCoro and nlohmann::json are
# parsed once per build instead of once per source file (they are most of each file's compile
# time). An anchor target compiles them; the targets that use them reuse its result
# (REUSE_FROM), which needs the same compiler options everywhere: every target here is built with
# -fPIC (Qt asks for it) and the global flags. The anchor's macros must be defined alike in each
# user (GCC refuses the header otherwise, and -Winvalid-pch makes that an error), so each anchor
# links what its users link:
#   lirano_pch        Qt Core only: the libraries under src/core and src/features, the tools;
#   lirano_pch_ui     the QML modules' libraries (their generated QML code included);
#   lirano_pch_tests  the test programs, with Qt Test.
# MSVC builds (the Windows workflow) keep compiling without them.
# The compiled header holds the checkout's absolute paths; cmake/ccache-launch keeps the compiler
# cache hitting for a fresh clone all the same.
option(LIRANO_PCH "Precompiled headers for the standard library, Qt, QCoro and JSON" ON)
set(LIRANO_PCH_CORE_HEADERS
    <algorithm> <chrono> <functional> <memory> <optional> <string> <utility> <vector>
    <QByteArray> <QDateTime> <QHash> <QList> <QObject> <QPointer> <QString> <QStringList>
    <QTimer> <QVariant> <QCoroTask> <nlohmann/json.hpp>)

# lirano_add_pch(<anchor> LINK <libraries> HEADERS <headers>): an anchor with the core headers
# and `HEADERS`, its macros and include folders taken from `LINK`.
function(lirano_add_pch name)
  cmake_parse_arguments(P "" "" "LINK;HEADERS" ${ARGN})
  if(NOT LIRANO_PCH OR MSVC)
    return()
  endif()
  add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/cmake/lirano_pch.cpp)
  target_link_libraries(${name} PRIVATE Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json
                                        ${P_LINK})
  target_precompile_headers(${name} PRIVATE ${LIRANO_PCH_CORE_HEADERS} ${P_HEADERS})
endfunction()

if(LIRANO_PCH AND NOT MSVC)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # ccache caches compiles that use a PCH only without its time stamp.
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  endif()
  lirano_add_pch(lirano_pch)
endif()

# Lets `target` reuse the precompiled headers of `anchor` (default lirano_pch).
function(lirano_use_pch target)
  set(anchor lirano_pch)
  if(ARGC GREATER 1)
    set(anchor ${ARGV1})
  endif()
  if(TARGET ${anchor})
    target_precompile_headers(${target} REUSE_FROM ${anchor})
  endif()
endfunction()

function(lirano_module name)
  cmake_parse_arguments(M "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex IN LISTS M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY LIRANO_MODULES ${name})
  lirano_use_pch(${name})
endfunction()

# Adds every subfolder that has a CMakeLists.txt.
function(lirano_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Qt Test without the absolute source and build paths Qt6::Test defines for QFINDTESTDATA: those
# would make every test's compile line unique to its checkout and defeat ccache across clones.
function(lirano_define_qttest)
  if(TARGET lirano_qttest)
    return()
  endif()
  add_library(lirano_qttest INTERFACE)
  get_target_property(_inc Qt6::Test INTERFACE_INCLUDE_DIRECTORIES)
  target_include_directories(lirano_qttest SYSTEM INTERFACE ${_inc})
  # The linker file: on Windows the import library (.lib / .dll.a), not the DLL.
  target_link_libraries(lirano_qttest INTERFACE $<TARGET_LINKER_FILE:Qt6::Test> Qt6::Core)
  target_compile_definitions(lirano_qttest INTERFACE QT_TESTLIB_LIB)
endfunction()

# A test program's own code is built without optimisation (a quarter less compile time); what it
# tests, the libraries, keeps the build's flags.
function(lirano_test_options target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# One test executable per tst_*.cpp below the calling folder; the folder name (unit,
# integration, ui) becomes the CTest label.
function(lirano_tests label)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(tname ${src} NAME_WE)
    add_executable(${tname} ${src})
    # Each test includes its own moc output ("tst_x.moc") and has nothing else to moc: one moc
    # run instead of AUTOMOC's scan and its extra, empty compile per program.
    set(mocdir ${CMAKE_CURRENT_BINARY_DIR}/${tname}_moc)
    set_target_properties(${tname} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
    qt_generate_moc(${src} ${mocdir}/${tname}.moc TARGET ${tname})
    target_include_directories(${tname} PRIVATE ${mocdir})
    set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS ${mocdir}/${tname}.moc)
    target_link_libraries(${tname} PRIVATE lirano_test_support ${T_DEPS})
    lirano_test_options(${tname})
    lirano_use_pch(${tname} lirano_pch_tests)
    add_test(NAME ${tname} COMMAND ${tname})
    set(env "QT_QPA_PLATFORM=offscreen;LIRANO_SOURCE_DIR=${PROJECT_SOURCE_DIR};LIRANO_BINARY_DIR=${PROJECT_BINARY_DIR}")
    # Real parts that tests start as child processes.
    foreach(tool fake-sing-box lirano-devserver lirano-cli lirano-vpn lirano-tunnel)
      if(TARGET ${tool})
        string(TOUPPER "${tool}" var)
        string(REPLACE "-" "_" var "${var}")
        list(APPEND env "LIRANO_TEST_${var}=$<TARGET_FILE:${tool}>")
        add_dependencies(${tname} ${tool})
      endif()
    endforeach()
    set_tests_properties(${tname} PROPERTIES LABELS ${label} TIMEOUT 300 ENVIRONMENT "${env}")
  endforeach()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/LiranoWindows.cmake)
