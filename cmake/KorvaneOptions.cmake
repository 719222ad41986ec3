# One options target that every Korvane target links: language level, warnings, sanitizers.
add_library(korvane_options INTERFACE)
add_library(Korvane::options ALIAS korvane_options)
target_compile_features(korvane_options INTERFACE cxx_std_20)
target_compile_options(korvane_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
if(KORVANE_WERROR)
  target_compile_options(korvane_options INTERFACE -Werror)
endif()
# Includes are written from the project root: "xlsx/sheetgrid.h", "app/service/cloudclient.h".
target_include_directories(korvane_options INTERFACE ${PROJECT_SOURCE_DIR})

# Qt code adds these on top.
add_library(korvane_qt_options INTERFACE)
target_link_libraries(korvane_qt_options INTERFACE korvane_options)
target_compile_definitions(korvane_qt_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_USE_QSTRINGBUILDER)

if(KORVANE_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
