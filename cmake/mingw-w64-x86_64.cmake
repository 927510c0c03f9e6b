# Cross-compiling for 64-bit Windows with Debian's mingw-w64 tool chain.
# Used by `make check-windows`, which builds the core library only: Qt and the test
# libraries exist for Linux alone here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALLYLOOM_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model gives the complete <thread>/<mutex> of the standard library.
set(CMAKE_C_COMPILER ${TALLYLOOM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLYLOOM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLYLOOM_MINGW_TRIPLET}-windres)

# Headers and packages come from the Windows side only, plus a staging folder for
# header-only libraries taken from the host (see the Makefile's check-windows).
set(CMAKE_FIND_ROOT_PATH /usr/${TALLYLOOM_MINGW_TRIPLET} ${TALLYLOOM_CROSS_STAGING})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
