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
# pontil_feature_views(<folder>)
#
# Its qml/ wing, the folder's views, when the folder has a qml/CMakeLists.txt
# (which calls pontil_views(<folder>)) and the full tree is built: the
# static library PontilApp<Folder>Qml with the QML module Pontil.<Folder>
# (compiled in; the program imports its plugin), linked to the root, the
# model's adapter and the look. Its own QML files import Pontil.<Folder> to
# see its C++ types (Qt 6.4).
function(pontil_feature folder)
  string(SUBSTRING ${folder} 0 1 first)
  string(SUBSTRING ${folder} 1 -1 rest)
  string(TOUPPER ${first} first)
  set(target PontilApp${first}${rest})
  set(dir ${PROJECT_SOURCE_DIR}/Pontil/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  # Sources that a target of their own holds (for a program that links only
  # them) stay out; the folder's target links that one instead.
  get_property(own GLOBAL PROPERTY PONTIL_OWN_TARGET_SOURCES)
  if(own AND sources)
    list(REMOVE_ITEM sources ${own})
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} ${scope} PontilKit PontilPlatform PontilUiModel ${ARGN})
  if(sources)
    pontil_speed_up(${target})
  endif()
endfunction()

# The views of a feature, from the CMakeLists.txt in its qml/ folder, which
# pontil_feature_views(<folder>) adds; after the core's adapter exists,
# since the views bind to it.
function(pontil_feature_views folder)
  if(NOT PONTIL_KIT_ONLY AND EXISTS ${PROJECT_SOURCE_DIR}/Pontil/${folder}/qml/CMakeLists.txt)
    add_subdirectory(${folder}/qml)
  endif()
endfunction()

function(pontil_views folder)
  string(SUBSTRING ${folder} 0 1 first)
  string(SUBSTRING ${folder} 1 -1 rest)
  string(TOUPPER ${first} first)
  set(target PontilApp${first}${rest})
  file(GLOB qml CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.qml)
  file(GLOB cpp CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp *.h)
  qt_add_library(${target}Qml STATIC)
  set_target_properties(${target}Qml PROPERTIES AUTOMOC ON)
  qt_add_qml_module(${target}Qml URI Pontil.${first}${rest} VERSION 1.0
                    OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/qml/Pontil/${first}${rest}
                    DEPENDENCIES QtQuick Pontil.Ui
                    QML_FILES ${qml} SOURCES ${cpp})
  pontil_qml_bytecode(${target}Qml)
  # The generated type registrations include the headers by name.
  target_include_directories(${target}Qml PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target}Qml PUBLIC ${target} PontilAppCoreQml PontilUi Qt6::Widgets)
  # The kit has members named `signals`: Qt's keywords stay off.
  target_compile_definitions(${target}Qml PUBLIC QT_NO_KEYWORDS)
  # The adapter's precompiled Qt Quick header serves every feature's views.
  pontil_share_pch(PontilAppCoreQml ${target}Qml)
  pontil_speed_up(${target}Qml)
endfunction()
