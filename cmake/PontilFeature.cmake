# pontil_feature(<folder> [<target it may use>...])
#
# The Qt-free root of an application folder, Pontil/<folder>/, as the target
# PontilApp<Folder> (PontilAppShare for share/; the "App" keeps the names
# apart from the programs PontilShare/, PontilFiles/, ...):
# a static library of the folder's *.cpp, linked to the kit, the platform
# interfaces and the look's plain C++ half, plus the targets given after it
# (only the core passes feature targets: features never use each other or
# the core). Until the folder has a source it is an INTERFACE library, so
# the core and the tests can link it from the first day; the glob notices
# the first source and the target becomes a static library.
#
# The qml/ wing, the folder's views, builds in the full tree as
# PontilApp<Folder>Qml, the QML module Pontil.<Folder>, once the folder has
# one: its QML, C++ and headers are picked up by globs. Its own QML files
# import Pontil.<Folder> to see its C++ types (Qt 6.4).
function(pontil_feature folder)
  string(SUBSTRING ${folder} 0 1 first)
  string(SUBSTRING ${folder} 1 -1 rest)
  string(TOUPPER ${first} first)
  set(target PontilApp${first}${rest})
  set(dir ${PROJECT_SOURCE_DIR}/Pontil/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} ${scope} PontilKit PontilPlatform PontilUiModel ${ARGN})

  if(NOT PONTIL_KIT_ONLY AND EXISTS ${dir}/qml AND NOT folder STREQUAL "core")
    # Relative to the folder that calls this (Pontil/), each file under its
    # own name in the module.
    file(GLOB qml CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${dir}/qml/*.qml)
    foreach(file ${qml})
      get_filename_component(name ${file} NAME)
      set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
    endforeach()
    file(GLOB cpp CONFIGURE_DEPENDS ${dir}/qml/*.cpp ${dir}/qml/*.h)
    qt_add_library(${target}Qml STATIC)
    set_target_properties(${target}Qml PROPERTIES AUTOMOC ON)
    qt_add_qml_module(${target}Qml
      URI Pontil.${first}${rest}
      VERSION 1.0
      OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/qml/Pontil/${first}${rest}
      DEPENDENCIES QtQuick
      IMPORTS Pontil.Ui
      QML_FILES ${qml}
      SOURCES ${cpp})
    # The generated type registrations include the headers by name.
    target_include_directories(${target}Qml PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${dir}/qml)
    target_link_libraries(${target}Qml PUBLIC ${target} PontilUi Qt6::Quick)
    # The kit has members named `signals`: Qt's keywords stay off.
    target_compile_definitions(${target}Qml PUBLIC QT_NO_KEYWORDS)
  endif()
endfunction()
