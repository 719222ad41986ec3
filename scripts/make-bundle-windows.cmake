# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
#
# Makes the program folder a shop installs on Windows and the update package of it, as
# scripts/make-bundle.sh does on Linux:
#
#   cmake -D BUILD_DIR=build\windows-msvc -D OUT_DIR=out [-D ZIP_NAME=korvane-v6.1-13.zip]
#         -P scripts/make-bundle-windows.cmake
#
# BUILD_DIR is a configured and built Windows tree (targets Korvane, korvane_host and korvane_app).
# The result is OUT_DIR\Korvane\ (Korvane.exe, korvane_host.dll, korvane_app.dll, the Qt libraries
# and the other libraries they load, all beside the program because Windows looks there and the
# program file loads its host from there; the Qt plugins under plugins\ by kind, as on Linux;
# qt.conf; release.json with the build number and version) and OUT_DIR\ZIP_NAME, a ZIP of that
# folder with Korvane\ at the top, ready for korvane-server publish.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED BUILD_DIR OR NOT DEFINED OUT_DIR)
  message(FATAL_ERROR "usage: cmake -D BUILD_DIR=DIR -D OUT_DIR=DIR [-D ZIP_NAME=NAME] -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()
if(NOT DEFINED ZIP_NAME)
  set(ZIP_NAME Korvane.zip)
endif()
file(REAL_PATH "${BUILD_DIR}" build)
file(MAKE_DIRECTORY "${OUT_DIR}")
file(REAL_PATH "${OUT_DIR}" out)
set(program "${build}/bin/Korvane.exe")
set(host_library "${build}/bin/korvane_host.dll")
set(library "${build}/bin/korvane_app.dll")
foreach(file IN ITEMS "${program}" "${host_library}" "${library}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "make-bundle-windows: ${file} is missing; build the targets Korvane, korvane_host and korvane_app first")
  endif()
endforeach()

# windeployqt of the Qt this tree was built with (vcpkg keeps it under tools\Qt6\bin).
load_cache("${build}" READ_WITH_PREFIX build_ Qt6_DIR CMAKE_CXX_COMPILER KORVANE_BUILD_NUMBER KORVANE_VERSION_TEXT)
cmake_path(GET build_Qt6_DIR PARENT_PATH qt_share)
cmake_path(GET qt_share PARENT_PATH qt_prefix)
find_program(windeployqt NAMES windeployqt windeployqt6
  HINTS "${qt_prefix}/tools/Qt6/bin" "${qt_prefix}/bin" NO_CACHE REQUIRED)

set(bundle "${out}/Korvane")
file(REMOVE_RECURSE "${bundle}" "${out}/${ZIP_NAME}")
file(MAKE_DIRECTORY "${bundle}")
file(COPY "${program}" "${host_library}" "${library}" DESTINATION "${bundle}")

# The Qt libraries and the plugins Qt loads at run time: the Windows platform and style, TLS,
# pictures and icons. No translations (the program brings its own texts), no software OpenGL.
foreach(binary IN ITEMS "${bundle}/korvane_app.dll" "${bundle}/korvane_host.dll")
  execute_process(
    COMMAND "${windeployqt}" --dir "${bundle}" --plugindir "${bundle}/plugins" --no-translations
            --no-system-d3d-compiler --no-opengl-sw --no-compiler-runtime "${binary}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Every other library they load that Windows itself does not bring: libzip, zlib, libsodium,
# OpenSSL, QCoro, QtKeychain, and the MinGW run time in a MinGW build.
file(GLOB_RECURSE plugins "${bundle}/plugins/*.dll")
cmake_path(GET build_CMAKE_CXX_COMPILER PARENT_PATH compiler_bin)
file(GLOB vcpkg_bins "${build}/vcpkg_installed/*/bin")
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${bundle}/Korvane.exe"
  LIBRARIES "${bundle}/korvane_host.dll" "${bundle}/korvane_app.dll" ${plugins}
  DIRECTORIES "${bundle}" ${vcpkg_bins} "${compiler_bin}"
  PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
  POST_EXCLUDE_REGEXES "[/\\\\][Ss][Yy][Ss][Tt][Ee][Mm]32[/\\\\]"
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved)
foreach(dependency IN LISTS resolved)
  cmake_path(GET dependency PARENT_PATH folder)
  if(NOT folder STREQUAL bundle)
    file(COPY "${dependency}" DESTINATION "${bundle}")
  endif()
endforeach()
if(unresolved)
  message(FATAL_ERROR "make-bundle-windows: not found: ${unresolved}")
endif()

# The Visual C++ run time goes along, so a shop's PC needs no redistributable installed; the
# "x64 Native Tools" prompt names its folder.
if(DEFINED ENV{VCToolsRedistDir})
  file(GLOB crt "$ENV{VCToolsRedistDir}/x64/Microsoft.VC*.CRT/*.dll")
  file(COPY ${crt} DESTINATION "${bundle}")
endif()

# Qt looks for its plugins beside the program, not where the build machine keeps them.
file(WRITE "${bundle}/qt.conf" "[Paths]\nPrefix = .\nPlugins = plugins\n")
file(WRITE "${bundle}/release.json" "{\"build\": ${build_KORVANE_BUILD_NUMBER}, \"version\": \"${build_KORVANE_VERSION_TEXT}\"}\n")

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${out}/${ZIP_NAME}" --format=zip Korvane
  WORKING_DIRECTORY "${out}" COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "${out}/${ZIP_NAME}")
