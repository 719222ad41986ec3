# Language level and warnings, shared by every Korvane target.
add_library(korvane_warnings INTERFACE)
target_compile_features(korvane_warnings INTERFACE cxx_std_20)
if(MSVC)
  # Sources are UTF-8; standard conformance as GCC and Clang see it; Windows 10 and later.
  target_compile_options(korvane_warnings INTERFACE /W4 /permissive- /utf-8 /Zc:__cplusplus /EHsc)
  target_compile_definitions(korvane_warnings INTERFACE NOMINMAX _WIN32_WINNT=0x0A00)
  if(KORVANE_WERROR)
    target_compile_options(korvane_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(korvane_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
  if(KORVANE_WERROR)
    target_compile_options(korvane_warnings INTERFACE -Werror)
  endif()
endif()

# The options of the Qt-free targets (xlsx, server, tools). Their includes are written from the
# project root: "xlsx/sheetgrid.h", "server/store.h".
add_library(korvane_options INTERFACE)
add_library(Korvane::options ALIAS korvane_options)
target_link_libraries(korvane_options INTERFACE korvane_warnings)
target_include_directories(korvane_options INTERFACE ${PROJECT_SOURCE_DIR})

# The options of the Qt code. No project-root include: each app target sees only the headers of the
# targets it links (see app/CMakeLists.txt).
add_library(korvane_qt_options INTERFACE)
target_link_libraries(korvane_qt_options INTERFACE korvane_warnings)
target_compile_definitions(korvane_qt_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_USE_QSTRINGBUILDER)

if(KORVANE_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
