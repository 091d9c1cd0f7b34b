# Windows x86-64 with Debian's mingw-w64 cross compilers; the tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The posix thread model: GoogleTest needs std::mutex.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every program stands alone: the C++ runtime and the thread library linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# The 64-bit loader itself, with a wine prefix of the build's own (made at
# its first use) and wine's own messages off. Wine gives a Windows name to
# the Unix file system in the locale's character set: in a UTF-8 locale,
# whatever the caller's, so that names beyond ASCII can be made at all.
find_program(F05_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(F05_WINE NAMES wine64 wine)
if(F05_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all LC_ALL=C.UTF-8 ${F05_WINE})
endif()
