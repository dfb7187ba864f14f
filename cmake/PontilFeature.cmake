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
# The qml/ wing, the folder's views, is not built yet. The first change that
# adds views there extends this function along these lines, the way
# Pontil/ui/qml does it:
#
#   if(NOT PONTIL_KIT_ONLY AND EXISTS ${dir}/qml)
#     file(GLOB qml CONFIGURE_DEPENDS RELATIVE ${dir}/qml ${dir}/qml/*.qml)
#     file(GLOB cpp CONFIGURE_DEPENDS RELATIVE ${dir}/qml ${dir}/qml/*.cpp ${dir}/qml/*.h)
#     qt_add_library(${target}Qml STATIC)
#     qt_add_qml_module(${target}Qml URI Pontil.<Folder> VERSION 1.0
#                       OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/qml/Pontil/<Folder>
#                       QML_FILES ${qml} SOURCES ${cpp})
#     target_link_libraries(${target}Qml PUBLIC ${target} PontilAppCoreQml PontilUi)
#   endif()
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
endfunction()
