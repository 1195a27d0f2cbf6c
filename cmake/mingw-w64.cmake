# Cross-compiling for 64-bit Windows with mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# libstdc++ 12 waits on atomics through a pool of condition variables on
# Windows (no futex) and can miss a wake-up there: a std::stop_callback
# destroyed while its callback runs on another thread (a std::jthread stopped
# while it waits on a condition_variable_any with its stop_token) then waits
# forever. Semaphores over winpthreads' sem_t do not have that fault.
set(CMAKE_CXX_FLAGS_INIT "-D_GLIBCXX_USE_POSIX_SEMAPHORE=1")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{KAVRI_WINDEPS})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{KAVRI_WINDEPS})
endif()
if(KAVRI_WINDEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${KAVRI_WINDEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run through Wine; the wrapper sets up the shared prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
