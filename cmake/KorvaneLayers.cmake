# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
# How the layers of app/ are kept apart by the build itself; app/CMakeLists.txt explains the rules.

# korvane_expose_headers(<target> [FOLDERS <folder>...])
# Gives <target> an include root of its own under the build tree that holds only the headers among
# its sources (.h, .inc), each linked to its source file, or the whole folders named (paths from the
# project root, for a library that lists no headers). Includes keep their rooted spelling
# ("app/core/settings.h"), but a file sees a header only when its target links the target that owns
# it, so an include across a missing link fails to compile. Add new headers to the target's sources.
function(korvane_expose_headers target)
  cmake_parse_arguments(E "" "" "FOLDERS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # Built afresh on every configure, so a header that left the target leaves its root too.
  file(REMOVE_RECURSE ${root})
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  get_target_property(type ${target} TYPE)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(h|inc)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE absolute)
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    get_filename_component(parent ${root}/${relative} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${absolute} ${root}/${relative} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  foreach(folder IN LISTS E_FOLDERS)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# Logic targets: Qt Core at most, never Widgets or Gui, so the CLI and the tests use them without a
# display. These names are checked whenever they exist; korvane_logic_target() adds others.
set_property(GLOBAL PROPERTY KORVANE_LOGIC_TARGETS
  app_core app_calculation app_editor app_files app_settings app_update korvane_xlsx)
set(KORVANE_FORBIDDEN_IN_LOGIC Qt6::Widgets Qt6::Gui)

# korvane_logic_target(<target>...)
function(korvane_logic_target)
  set_property(GLOBAL APPEND PROPERTY KORVANE_LOGIC_TARGETS ${ARGN})
endfunction()

# Every target <target> links, directly or through its links, into the variable <out>.
function(_korvane_collect_links target out)
  set(seen ${${out}})
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current ${aliased})
    endif()
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    set(links)
    get_target_property(type ${current} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      # Static libraries hand PRIVATE links on as $<LINK_ONLY:...>; those count too.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(korvane_check_logic_targets)
  get_property(logic GLOBAL PROPERTY KORVANE_LOGIC_TARGETS)
  list(REMOVE_DUPLICATES logic)
  foreach(target IN LISTS logic)
    if(NOT TARGET ${target})
      continue()
    endif()
    set(reached)
    _korvane_collect_links(${target} reached)
    foreach(forbidden IN LISTS KORVANE_FORBIDDEN_IN_LOGIC)
      if(NOT TARGET ${forbidden})
        continue()
      endif()
      get_target_property(forbidden_real ${forbidden} ALIASED_TARGET)
      if(NOT forbidden_real)
        set(forbidden_real ${forbidden})
      endif()
      if(forbidden_real IN_LIST reached)
        message(FATAL_ERROR
          "${target} is a logic target and must not link ${forbidden} (directly or through its links). "
          "Move the widget code into the subsystem's page target.")
      endif()
    endforeach()
  endforeach()
endfunction()

# Runs once every directory has declared its targets.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korvane_check_logic_targets)
