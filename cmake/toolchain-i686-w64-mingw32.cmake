# Cross-compiles the launcher for 32-bit Windows with Debian's mingw-w64 (win32 thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(LOCKMERE_MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER   NAMES ${LOCKMERE_MINGW_PREFIX}-gcc-win32 ${LOCKMERE_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${LOCKMERE_MINGW_PREFIX}-g++-win32 ${LOCKMERE_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER  NAMES ${LOCKMERE_MINGW_PREFIX}-windres)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER OR NOT CMAKE_RC_COMPILER)
    message(FATAL_ERROR "The mingw-w64 i686 toolchain is missing: install g++-mingw-w64-i686 "
                        "(scripts/install-deps.sh does).")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${LOCKMERE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
