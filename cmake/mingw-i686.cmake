# Cross-compiling the 32-bit Windows DLL with Debian's mingw-w64 (package
# g++-mingw-w64-i686). Tests and tools built with it run under Wine when
# Wine is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KORAVEL_MINGW_PREFIX i686-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex, which the win32 model
# of this compiler lacks. Its thread library is linked statically (-static).
set(CMAKE_C_COMPILER ${KORAVEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORAVEL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KORAVEL_MINGW_PREFIX}-windres)
set(CMAKE_NM ${KORAVEL_MINGW_PREFIX}-nm)
set(CMAKE_OBJDUMP ${KORAVEL_MINGW_PREFIX}-objdump)
set(CMAKE_DLLTOOL ${KORAVEL_MINGW_PREFIX}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${KORAVEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KORAVEL_WINE wine)
if(KORAVEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORAVEL_WINE})
endif()
