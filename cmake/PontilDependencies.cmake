# Every library comes from Debian; scripts/packages.txt installs them.
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(EXPAT REQUIRED)
find_package(CURL REQUIRED)
# The phone's screen: H.264 through FFmpeg, the other computer's JPEG
# pictures, and (in the Linux forms) the sound on PulseAudio.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libswscale libavutil)
find_package(JPEG REQUIRED)
# The desktop's notifications kept and read as a notification database.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(pontil_asio INTERFACE)
target_include_directories(pontil_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio picks aligned_alloc or operator new depending on whether a libstdc++
# header came before its own in each file; one fixed choice keeps every
# translation unit allocating and freeing alike.
target_compile_definitions(pontil_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                                                 ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(pontil_asio INTERFACE Threads::Threads OpenSSL::SSL OpenSSL::Crypto)
# This Asio recognises C++20 coroutines only under g++; clang (the fuzz
# build) has them as well and needs them for the Cast control.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(pontil_asio INTERFACE ASIO_HAS_CO_AWAIT=1)
endif()

if(PONTIL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  include(PontilTests)
endif()
if(PONTIL_BENCH)
  find_package(benchmark REQUIRED)
endif()

if(NOT PONTIL_KIT_ONLY)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Qml Quick QuickControls2 DBus Test Multimedia)
  # X11's targets, for every program whose look or platform layer speaks to
  # the display.
  find_package(X11 REQUIRED)
endif()
