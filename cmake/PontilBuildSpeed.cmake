# What keeps a cold build on a two-core CI machine short, in one place:
# ccache settings that let any clone hit, lld, precompiled headers and
# unity batches.

# ccache, on whenever it is installed. The settings travel with the launcher
# so a clone at another path (CI's fresh clone, a second worktree) hits the
# cache too, and so sources compiled with a precompiled header are cached.
# env(1) sets them, not `cmake -E env`: CMake loads its whole set of
# libraries, about 0.15 s of processor time a compile on a small virtual
# machine where page faults are dear, against 0.02 s for env.
find_program(CCACHE_PROGRAM ccache)
find_program(PONTIL_ENV_PROGRAM env)
if(CCACHE_PROGRAM AND PONTIL_ENV_PROGRAM)
  set(launcher ${PONTIL_ENV_PROGRAM} CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
endif()

# lld links the Qt programs and the test programs several times faster than
# ld.bfd.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld PONTIL_HAVE_LLD)
if(PONTIL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Unity builds: each target's sources compiled PONTIL_UNITY_BATCH at a time,
# so the standard library, GoogleTest, Qt and Asio are parsed once a batch
# instead of once a file. A source whose file-local names clash with a
# neighbour's is left out with pontil_unity_exclude(); see ARCHITECTURE.md.
# Thirty-two rather than eight: most libraries and test programs then come
# to one or two batches, and a cold build on two cores takes a fifth less
# processor time (each batch parses the headers and loads the precompiled
# one again, which costs more than the batch's own code at -O0).
option(PONTIL_UNITY "Compile each target's sources in batches (unity build)" ON)
set(PONTIL_UNITY_BATCH 32 CACHE STRING "Sources per unity batch")

set(PONTIL_PCH_STD <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring>
                   <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <string>
                   <string_view> <thread> <unordered_map> <utility> <variant> <vector>)
set(PONTIL_PCH_GTEST <gtest/gtest.h>)
set(PONTIL_PCH_QT_CORE <QObject> <QString> <QVariant> <QByteArray> <QCoreApplication>)
set(PONTIL_PCH_QT_QUICK <QColor> <QGuiApplication> <QQmlComponent> <QQmlEngine> <QQuickItem>
                        <QQuickWindow>)
set(PONTIL_PCH_ASIO <asio.hpp> <asio/ssl.hpp>)

# Whether target links lib, directly or through our own targets.
function(_pontil_links target lib out)
  set(seen ${target})
  set(queue ${target})
  set(found FALSE)
  while(queue AND NOT found)
    list(POP_FRONT queue current)
    get_target_property(type ${current} TYPE)
    set(libs)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    foreach(l ${libs})
      if(l STREQUAL lib)
        set(found TRUE)
      elseif(TARGET ${l} AND NOT l IN_LIST seen AND NOT l MATCHES "::")
        list(APPEND seen ${l})
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# pontil_speed_up(<target> [ASIO] [NO_UNITY])
#
# Precompiled headers for what the target's sources lean on (the standard
# library always; GoogleTest, Qt Core, Qt Quick when the target links them)
# and unity batches. ASIO adds Asio for targets whose sources mostly use it.
function(pontil_speed_up target)
  cmake_parse_arguments(arg "ASIO;NO_UNITY" "" "" ${ARGN})
  _pontil_links(${target} Qt6::Core qt)
  _pontil_links(${target} GTest::gtest gtest)
  if(PONTIL_UNITY AND NOT arg_NO_UNITY)
    # Xlib's macros (None, Bool, Status, Success) break whatever follows them
    # in a batch, so a source that includes Xlib compiles alone.
    get_target_property(all_sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(src ${all_sources})
      if(src MATCHES "\\.cpp$")
        cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
        if(EXISTS ${path})
          file(STRINGS ${path} xlib REGEX "^#include <X11/" LIMIT_COUNT 1)
          if(xlib)
            set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                                        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
          endif()
        endif()
      endif()
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                               UNITY_BUILD_BATCH_SIZE ${PONTIL_UNITY_BATCH})
    # In a batch every source is an included file, and g++ then warns about
    # any class of it holding a type from its anonymous namespace. Inlining
    # across a batch also shows g++ 12 more of libstdc++'s string code, where
    # its bounds and overlap warnings are known false positives (GCC bugs
    # 105329, 105651); the sanitizer build checks real overruns.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage -Wno-array-bounds
                                               -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
  endif()
  # A program named in pontil_share_pch() takes its owner's header.
  get_target_property(pch_owner ${target} PONTIL_PCH_OWNER)
  if(pch_owner)
    target_precompile_headers(${target} REUSE_FROM ${pch_owner})
    return()
  endif()
  # Programs that lean on GoogleTest alone share one header compiled ahead
  # (pontil_share_gtest_pch), instead of each compiling the same one.
  get_property(shared_gtest GLOBAL PROPERTY PONTIL_GTEST_PCH)
  get_target_property(dir ${target} SOURCE_DIR)
  if(shared_gtest AND gtest AND NOT qt AND NOT arg_ASIO AND NOT target STREQUAL shared_gtest)
    get_target_property(shared_dir ${shared_gtest} SOURCE_DIR)
    if(dir STREQUAL shared_dir)
      target_precompile_headers(${target} REUSE_FROM ${shared_gtest})
      return()
    endif()
  endif()
  # A header compiled ahead pays off only over several sources.
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  get_target_property(owns_pch ${target} PONTIL_PCH_SHARED)
  if(count LESS 3 AND NOT target STREQUAL shared_gtest AND NOT owns_pch)
    return()
  endif()
  set(headers ${PONTIL_PCH_STD})
  if(gtest)
    list(APPEND headers ${PONTIL_PCH_GTEST})
  endif()
  if(qt)
    list(APPEND headers ${PONTIL_PCH_QT_CORE})
    _pontil_links(${target} Qt6::Quick quick)
    if(quick)
      list(APPEND headers ${PONTIL_PCH_QT_QUICK})
    endif()
  endif()
  if(arg_ASIO)
    list(APPEND headers ${PONTIL_PCH_ASIO})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# pontil_speed_up_directory([NO_UNITY])
#
# pontil_speed_up() for every library and program the calling directory has
# defined so far, so a new target there needs nothing of its own. Call it
# last in the directory's CMakeLists.txt.
function(pontil_speed_up_directory)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(sources ${t} SOURCES)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$" AND sources)
      pontil_speed_up(${t} ${ARGN})
    endif()
  endforeach()
endfunction()

# pontil_share_gtest_pch(<target>): makes <target>, an object library
# linking GoogleTest and nothing else, hold the standard library's and
# GoogleTest's header compiled ahead for every Qt-free program of its
# directory that links GoogleTest. g++ takes a compiled header only where
# every macro defined when it was made is defined alike, so its owner
# defines no more than GoogleTest does and the programs' own definitions
# (data folders, Asio's settings) stay out of it. Call it before
# pontil_speed_up_directory().
function(pontil_share_gtest_pch target)
  set_property(GLOBAL PROPERTY PONTIL_GTEST_PCH ${target})
endfunction()

# pontil_share_pch(<owner> <target>...): the targets that exist among
# <target>... take <owner>'s precompiled header instead of each compiling
# the same one (Qt Quick's header is the dearest). <owner>'s usage
# requirements must give it only macros every target defines alike: a
# library they all link (the core's adapter for the feature views), or an
# object library of one empty source (quick_test_pch). A target that
# defines one differently or lacks one fails to compile (-Winvalid-pch is
# an error), so the list cannot silently go stale. Call it before the
# targets' pontil_speed_up().
function(pontil_share_pch owner)
  set_property(TARGET ${owner} PROPERTY PONTIL_PCH_SHARED TRUE)
  foreach(program ${ARGN})
    if(TARGET ${program})
      set_property(TARGET ${program} PROPERTY PONTIL_PCH_OWNER ${owner})
    endif()
  endforeach()
endfunction()

# pontil_unity_exclude(<source>...): compiles these alone, outside any batch,
# for sources whose file-local names or macros clash with their neighbours'.
function(pontil_unity_exclude)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# pontil_qml_bytecode(<target>): the QML module's files compiled ahead to
# byte code only. Translating the bindings to C++ as well makes one large
# source per QML file, most of what the views cost a cold build; the engine
# runs the byte code as it is.
function(pontil_qml_bytecode target)
  set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
endfunction()
