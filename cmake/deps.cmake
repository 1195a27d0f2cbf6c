# Third-party libraries as INTERFACE targets named deps::<name>, the same names
# in both builds. On Linux they come from Debian's -dev packages; on Windows from
# the prefix that scripts/build-windows-deps.sh fills (KAVRI_WINDEPS).

function(kavri_dep name)
  cmake_parse_arguments(D "" "HEADER" "LIBS;DEFS;SYSLIBS;WINSYSLIBS" ${ARGN})
  add_library(deps::${name} INTERFACE IMPORTED GLOBAL)
  if(D_HEADER)
    find_path(${name}_INCLUDE_DIR ${D_HEADER} REQUIRED)
    set_property(TARGET deps::${name} APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${${name}_INCLUDE_DIR})
  endif()
  foreach(lib IN LISTS D_LIBS)
    if(WIN32)
      find_library(${name}_${lib}_LIBRARY NAMES lib${lib}.a ${lib} REQUIRED)
    else()
      find_library(${name}_${lib}_LIBRARY NAMES ${lib} REQUIRED)
    endif()
    set_property(TARGET deps::${name} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${${name}_${lib}_LIBRARY})
  endforeach()
  if(D_DEFS)
    set_property(TARGET deps::${name} APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ${D_DEFS})
  endif()
  if(D_SYSLIBS)
    set_property(TARGET deps::${name} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${D_SYSLIBS})
  endif()
  if(WIN32 AND D_WINSYSLIBS)
    set_property(TARGET deps::${name} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${D_WINSYSLIBS})
  endif()
endfunction()

# The libraries' locations are cached at the first configure. When the Windows
# libraries move to a new prefix (their recipe changed, so their key did), find
# them again there instead of linking the old build.
if(WIN32 AND KAVRI_WINDEPS)
  get_cmake_property(kavri_cached CACHE_VARIABLES)
  foreach(v IN LISTS kavri_cached)
    get_property(value CACHE ${v} PROPERTY VALUE)
    if(value MATCHES "/windeps-[0-9a-f]+/" AND NOT value MATCHES "^${KAVRI_WINDEPS}/")
      unset(${v} CACHE)
    endif()
  endforeach()
endif()

find_package(Threads REQUIRED)

kavri_dep(fmt HEADER fmt/format.h LIBS fmt)
kavri_dep(stb HEADER stb/stb_image.h)
kavri_dep(sqlite3 HEADER sqlite3.h LIBS sqlite3)
kavri_dep(gcrypt HEADER gcrypt.h LIBS gcrypt gpg-error WINSYSLIBS ws2_32 advapi32)
kavri_dep(pugixml HEADER pugixml.hpp LIBS pugixml)
if(WIN32)
  # The AVX2/AVX-512 kernels are left out of the mingw build (its GCC cannot
  # align 32-byte stack slots); users must see the same configuration.
  kavri_dep(simdjson HEADER simdjson.h LIBS simdjson
            DEFS SIMDJSON_IMPLEMENTATION_HASWELL=0 SIMDJSON_IMPLEMENTATION_ICELAKE=0)
else()
  kavri_dep(simdjson HEADER simdjson.h LIBS simdjson)
endif()
kavri_dep(re2 HEADER re2/re2.h LIBS re2 SYSLIBS Threads::Threads)
if(WIN32)
  # The Windows prefix has libwebp's decoder library only: the tree decodes.
  kavri_dep(webp HEADER webp/decode.h LIBS webpdecoder)
else()
  kavri_dep(webp HEADER webp/decode.h LIBS webpdemux webp)
endif()
# Decoders for hostile image data (support/image); libpng needs zlib.
kavri_dep(jpeg HEADER jpeglib.h LIBS jpeg)
kavri_dep(png HEADER png.h LIBS png16 z)
kavri_dep(qrcodegen HEADER qrcodegen/qrcodegen.hpp LIBS qrcodegencpp)
if(WIN32)
  kavri_dep(curl HEADER curl/curl.h LIBS curl DEFS CURL_STATICLIB
            WINSYSLIBS ws2_32 crypt32 secur32 bcrypt advapi32 normaliz iphlpapi)
else()
  kavri_dep(curl HEADER curl/curl.h LIBS curl)
endif()

# Tests: GoogleTest from the machine on Linux, built from its source for Windows.
if(WIN32)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  add_library(deps::gtest ALIAS gtest)
  add_library(deps::gtest_main ALIAS gtest_main)
  add_library(deps::gmock ALIAS gmock)
  find_package(benchmark QUIET)
else()
  find_package(GTest REQUIRED)
  add_library(deps::gtest ALIAS GTest::gtest)
  add_library(deps::gtest_main ALIAS GTest::gtest_main)
  add_library(deps::gmock ALIAS GTest::gmock)
  find_package(benchmark QUIET)
  # Dear ImGui (Debian libimgui-dev), the peer several benchmarks run beside:
  # a package lists its ImGui benchmark files only when
  # TARGET deps::imgui exists, and names deps::imgui in BENCH_DEPS.
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(KAVRI_IMGUI QUIET IMPORTED_TARGET GLOBAL imgui)
  endif()
  if(TARGET PkgConfig::KAVRI_IMGUI)
    add_library(deps::imgui ALIAS PkgConfig::KAVRI_IMGUI)
  endif()
  # pixman (Debian libpixman-1-dev), whose region union the page holes'
  # benchmark runs beside: deps::pixman exists when it is found.
  if(PkgConfig_FOUND)
    pkg_check_modules(KAVRI_PIXMAN QUIET IMPORTED_TARGET GLOBAL pixman-1)
  endif()
  if(TARGET PkgConfig::KAVRI_PIXMAN)
    add_library(deps::pixman ALIAS PkgConfig::KAVRI_PIXMAN)
  endif()
endif()
