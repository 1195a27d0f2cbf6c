# kavri_package(): one package = one directory = one library, one test
# executable and optionally one benchmark executable.
#
#   kavri_package(
#     SOURCES a.cpp b.cpp          # library sources (may be empty: header-only)
#     DEPS support deps::sqlite3   # packages by directory path, or deps:: targets
#     PUBLIC_DEPS deps::fmt        # third-party libraries a public header includes
#     TESTS a_test.cpp b_test.cpp  # GoogleTest sources, one executable
#     TEST_DEPS ...                # extra libraries for the tests
#     TEST_ENV "NAME=value" ...    # environment for the test run
#     TEST_DISPLAY                 # Windows: the test needs an X display (xvfb-run)
#     TEST_XINPUT                  # Windows: ... and the X tools' relay (scripts/x-relay)
#     TEST_OPTIMIZED               # the tests compile at -O1, not -O0 (their own loops do the work)
#     BENCH a_bench.cpp            # Google Benchmark sources (Windows: WINDOWS_ONLY packages, target benches)
#     BENCH_UNITY                  # ... compiled in unity batches like the tests (kavri_bench_sources)
#     FUZZ a_fuzz.cpp              # libFuzzer targets, one executable each (preset fuzz)
#     WINDOWS_ONLY | PORTABLE)     # which builds compile it (default: both)
#
# The target name is the directory path with '/' as '_' (internal/store ->
# internal_store); other packages name it by its path: DEPS internal/store.
#
# Dependencies stay inside. Packages of the tree in DEPS are linked PUBLIC (a
# package's headers include theirs); every other library in DEPS (deps::
# targets, system libraries) is linked PRIVATE, so users of store do not
# inherit SQLite. A third-party library that a public header of the package
# includes goes in PUBLIC_DEPS instead.
#
# Include roots follow the layering: a package under support/ finds only
# support/ headers on its include path, one under nodra/ only support/ and
# nodra/, and only internal/ and cmd/ see the whole tree. DEPS that break the
# layering (support/ naming nodra/ or internal/, nodra/ naming internal/) stop
# the configure.

function(kavri_target_name out path)
  string(REPLACE "/" "_" n "${path}")
  set(${out} ${n} PARENT_SCOPE)
endfunction()

function(kavri_resolve_deps out)
  set(result)
  foreach(d IN LISTS ARGN)
    if(d MATCHES "::" OR TARGET ${d} OR d MATCHES "^-")
      list(APPEND result ${d})
    elseif(d MATCHES "^(support|internal|nodra|cmd)(/|$)")
      kavri_target_name(t ${d})
      list(APPEND result ${t})
    else()
      list(APPEND result ${d})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The include root of the package at `rel`: a folder of links to the trees it
# may include from, or the repository root.
function(kavri_include_root out rel)
  if(rel MATCHES "^support(/|$)")
    set(trees support)
  elseif(rel MATCHES "^nodra(/|$)")
    set(trees support nodra)
  else()
    set(${out} ${PROJECT_SOURCE_DIR} PARENT_SCOPE)
    return()
  endif()
  string(JOIN "-" tag ${trees})
  set(dir ${CMAKE_BINARY_DIR}/include-roots/${tag})
  foreach(t IN LISTS trees)
    if(NOT IS_SYMLINK ${dir}/${t})
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${t} ${dir}/${t} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# Stops the configure when the package at `rel` names a package it may not use.
function(kavri_check_layering rel)
  foreach(d IN LISTS ARGN)
    if(rel MATCHES "^support(/|$)" AND d MATCHES "^(internal|nodra|cmd)(/|$)")
      message(FATAL_ERROR "${rel}: support/ may not depend on ${d}")
    elseif(rel MATCHES "^nodra(/|$)" AND d MATCHES "^(internal|cmd)(/|$)")
      message(FATAL_ERROR "${rel}: nodra/ may not depend on ${d}")
    endif()
  endforeach()
endfunction()

# Unity builds (KAVRI_UNITY): a target's sources are compiled in batches of
# KAVRI_UNITY_BATCH, each batch one generated file that includes its sources,
# so the heavy headers (the standard library, gtest, fmt) are parsed once per
# batch instead of once per file. The generated files name their sources by a
# path relative to themselves, not an absolute one (CMake's own unity files
# do), so that a build in another clone of the tree hits the compiler cache.
# Names local to a file (unnamed namespaces, statics) must therefore be unique
# within a package's library and within its tests. Both builds batch; that a
# batch hides no missing include in a header is checked by compiling every
# header on its own (KAVRI_CHECK_HEADERS, below).
#
# In the Windows build the files that include <windows.h> or another system
# header that includes it (or a header of the Windows backend), and those
# named *_windows*.cpp, are batched apart from the portable ones, so that the
# macros of the system headers (CreateWindow, LoadImage, ERROR, ...) never
# reach a portable file.
set(kavri_windows_include
    "^[ \t]*#[ \t]*include[ \t]*(<([Ww]indows|win[a-z0-9]*|d3d[a-z0-9]*|dxgi[a-z0-9]*|dwrite[a-z0-9_]*|d2d1[a-z0-9_]*|dcomp|shlobj|shellapi|shlwapi|objbase|ole2|oleacc|uiautomation[a-z]*|wincodec|wrl|dwmapi|commctrl|tlhelp32)\\.h>|<wrl/|[<\"][^>\"]*/windows/)")
function(kavri_windows_source out file)
  set(win OFF)
  if(WIN32)
    get_filename_component(base ${file} NAME_WE)
    if(base MATCHES "_windows(_|$)")
      set(win ON)
    else()
      file(STRINGS ${file} hits REGEX "${kavri_windows_include}")
      if(hits)
        set(win ON)
      endif()
    endif()
  endif()
  set(${out} ${win} PARENT_SCOPE)
endfunction()

# The files' full paths, relative ones taken from the current source folder.
function(kavri_absolute_sources out)
  set(all)
  foreach(s IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${s})
      set(s ${CMAKE_CURRENT_SOURCE_DIR}/${s})
    endif()
    list(APPEND all ${s})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(kavri_unity_sources out target)
  set(srcs ${ARGN})
  list(LENGTH srcs count)
  kavri_absolute_sources(full ${srcs})
  if(NOT KAVRI_UNITY OR count LESS 2)
    set(${out} ${srcs} PARENT_SCOPE)
    set(${out}_FIRSTS ${full} PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  set(portable)
  set(windows)
  foreach(s IN LISTS full)
    kavri_windows_source(win ${s})
    if(win)
      list(APPEND windows ${s})
    else()
      list(APPEND portable ${s})
    endif()
  endforeach()
  set(batches)
  set(firsts)
  foreach(group IN ITEMS portable windows)
    set(content "")
    set(i 0)
    list(LENGTH ${group} in_group)
    foreach(s IN LISTS ${group})
      if(content STREQUAL "")
        list(APPEND firsts ${s})
      endif()
      file(RELATIVE_PATH rel ${dir} ${s})
      string(APPEND content "#include \"${rel}\"\n")
      math(EXPR i "${i} + 1")
      math(EXPR in_batch "${i} % ${KAVRI_UNITY_BATCH}")
      if(in_batch EQUAL 0 OR i EQUAL in_group)
        list(LENGTH batches index)
        set(f ${dir}/${target}_${index}.cpp)
        file(GENERATE OUTPUT ${f} CONTENT "// Generated: one unity batch of ${target}.\n${content}")
        list(APPEND batches ${f})
        set(content "")
      endif()
    endforeach()
  endforeach()
  # The sources stay in the target for editors, compiled only through their
  # batch.
  set_source_files_properties(${portable} ${windows} PROPERTIES HEADER_FILE_ONLY ON)
  set(${out} ${batches} ${portable} ${windows} PARENT_SCOPE)
  set(${out}_FIRSTS ${firsts} PARENT_SCOPE)
endfunction()

# Benchmark sources of a package that opts in (BENCH_UNITY): batched like its
# tests, except the files that define a single-header library's implementation
# (`#define STB_IMAGE_IMPLEMENTATION` and the like), which stay alone so that
# the definition and the options around it reach no other file of a batch.
# A benchmark file mostly parses (the standard library, Google Benchmark, the
# headers it measures), so a batch costs little more than one of its files.
# Names local to a benchmark file must then be unique within the package's
# benchmarks, as they are within its tests.
function(kavri_bench_sources out target)
  set(batched)
  set(alone)
  foreach(s IN LISTS ARGN)
    kavri_absolute_sources(full ${s})
    file(STRINGS ${full} impl REGEX "^[ \t]*#[ \t]*define[ \t]+[A-Za-z0-9_]+_IMPLEMENTATION([ \t]|$)")
    if(impl)
      list(APPEND alone ${s})
    else()
      list(APPEND batched ${s})
    endif()
  endforeach()
  kavri_unity_sources(srcs ${target} ${batched})
  kavri_absolute_sources(alone_full ${alone})
  set(${out} ${srcs} ${alone} PARENT_SCOPE)
  set(${out}_FIRSTS ${srcs_FIRSTS} ${alone_full} PARENT_SCOPE)
endfunction()

# The header a source file includes before anything else (its first
# preprocessor line, when that is a quoted include), or "" when it starts
# otherwise (#if, a system header). Such a source compiled alone, or as the
# first file of its unity batch, compiles that header on its own already.
function(kavri_first_include out file)
  set(${out} "" PARENT_SCOPE)
  file(STRINGS ${file} lines REGEX "^[ \t]*#")
  foreach(l IN LISTS lines)
    if(l MATCHES "^[ \t]*#[ \t]*pragma")
      continue()
    endif()
    if(l MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      get_filename_component(d ${file} DIRECTORY)
      if(EXISTS ${d}/${CMAKE_MATCH_1})
        get_filename_component(h ${d}/${CMAKE_MATCH_1} ABSOLUTE)
      else()
        set(h ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1})
      endif()
      set(${out} ${h} PARENT_SCOPE)
    endif()
    return()
  endforeach()
endfunction()

# Header check (KAVRI_CHECK_HEADERS): every header of a package is compiled on
# its own, syntax only, from a generated file that includes nothing else, so
# that a header which leans on what an earlier file of its unity batch
# included fails the build. The check is one object library per package,
# <target>_headers, in the default target of the build; the compiler cache
# keeps its results like any other compile (cmake/syntax-only turns the
# compile into -fsyntax-only and leaves an empty object for Ninja). It sees
# everything the package's library, tests and benchmarks may use.
#
# A header that some compile of the build already takes on its own is not
# checked again: one that a source includes first, where that source is
# compiled alone or opens its unity batch (see kavri_package; a header with
# conditional parts is always checked). The sources are read when the build is
# configured, as the Windows batching reads them: a first include changed
# since is seen at the next configure (every CI run configures afresh).
#
# Each header is checked in one build: the native build checks the portable
# packages' headers, the Windows build those of the Windows-only packages and
# the portable headers with a Windows part (`_WIN32`, <windows.h>). A header
# that includes Dear ImGui or Google Benchmark is checked only where that is
# installed (the Windows build has the benchmark library only after
# `make bench-windows`).
function(kavri_header_in_build out file windows_only)
  get_filename_component(base ${file} NAME_WE)
  file(STRINGS ${file} imgui REGEX "#[ \t]*include[ \t]*<imgui\\.h>")
  file(STRINGS ${file} bench REGEX "#[ \t]*include[ \t]*<benchmark/benchmark\\.h>")
  if(imgui AND NOT TARGET deps::imgui)
    set(${out} OFF PARENT_SCOPE)
  elseif(bench AND NOT TARGET benchmark::benchmark)
    set(${out} OFF PARENT_SCOPE)
  elseif(NOT WIN32)
    if(base MATCHES "_windows(_|$)")
      set(${out} OFF PARENT_SCOPE)
    else()
      set(${out} ON PARENT_SCOPE)
    endif()
  elseif(windows_only OR base MATCHES "_windows(_|$)")
    set(${out} ON PARENT_SCOPE)
  else()
    file(STRINGS ${file} win REGEX "_WIN32|[<\"/][Ww]indows\\.h")
    if(win)
      set(${out} ON PARENT_SCOPE)
    else()
      set(${out} OFF PARENT_SCOPE)
    endif()
  endif()
endfunction()

# The project headers a header includes outside any #if (quoted includes,
# resolved as the compiler does: beside the header first, then from the top of
# the tree).
function(kavri_header_includes out file)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*(if|endif|include[ \t]*\")")
  get_filename_component(d ${file} DIRECTORY)
  set(depth 0)
  set(found)
  foreach(l IN LISTS lines)
    if(l MATCHES "^[ \t]*#[ \t]*if")
      math(EXPR depth "${depth} + 1")
    elseif(l MATCHES "^[ \t]*#[ \t]*endif")
      math(EXPR depth "${depth} - 1")
    elseif(depth EQUAL 0 AND l MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      if(EXISTS ${d}/${CMAKE_MATCH_1})
        get_filename_component(h ${d}/${CMAKE_MATCH_1} ABSOLUTE)
      else()
        set(h ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1})
      endif()
      list(APPEND found ${h})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# kavri_check_headers(<target> <windows-only> HEADERS ... LIBS ... TARGETS ...):
# LIBS are linked for their usage requirements; the compile definitions and
# include folders of TARGETS (the package's test and benchmark, which their
# list may extend after kavri_package) are added as they stand at the end.
#
# Most of a header's check is the parse of what it includes, so headers are
# checked in chains: a header that another checked header of the package
# includes (outside any #if) is compiled just before that one, in the same
# file, and costs little more than its own text. That proves as much as a
# file of its own: everything before a header in its chain is part of what it
# includes itself, so its text sees the same declarations either way, only
# parsed in another order. A header that defines a value macro (one that could
# change how a later standard header reads) never opens a chain link, since
# its macro would reach what the next header includes before it.
function(kavri_check_headers name windows_only)
  cmake_parse_arguments(H "" "" "HEADERS;LIBS;TARGETS" ${ARGN})
  set(checked)
  foreach(h IN LISTS H_HEADERS)
    kavri_header_in_build(ok ${h} ${windows_only})
    if(ok)
      list(APPEND checked ${h})
    endif()
  endforeach()
  # next_<i>: the index of the header checked right after header i.
  list(LENGTH checked count)
  set(taken)
  set(i 0)
  foreach(h IN LISTS checked)
    file(STRINGS ${h} value_macro REGEX "^[ \t]*#[ \t]*define[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]+[^ \t]")
    if(NOT value_macro)
      set(j 0)
      foreach(s IN LISTS checked)
        if(NOT j EQUAL i AND NOT j IN_LIST taken)
          if(NOT DEFINED inc_${j})
            kavri_header_includes(inc_${j} ${s})
          endif()
          if(h IN_LIST inc_${j})
            # No cycle: the chain after header j must not lead back to i.
            set(k ${j})
            while(DEFINED next_${k} AND NOT k EQUAL i)
              set(k ${next_${k}})
            endwhile()
            if(NOT k EQUAL i)
              set(next_${i} ${j})
              list(APPEND taken ${j})
              break()
            endif()
          endif()
        endif()
        math(EXPR j "${j} + 1")
      endforeach()
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  set(tus)
  set(i 0)
  foreach(h IN LISTS checked)
    if(NOT i IN_LIST taken)
      # A chain starts here: one file includes its headers in order.
      set(content "")
      set(k ${i})
      while(TRUE)
        list(GET checked ${k} hk)
        file(RELATIVE_PATH hrel ${PROJECT_SOURCE_DIR} ${hk})
        string(APPEND content "#include \"${hrel}\"\n")
        if(NOT DEFINED next_${k})
          break()
        endif()
        set(k ${next_${k}})
      endwhile()
      string(REGEX REPLACE "[^A-Za-z0-9_]" "_" stem ${hrel})
      set(f ${CMAKE_CURRENT_BINARY_DIR}/headers/${stem}.cpp)
      file(GENERATE OUTPUT ${f} CONTENT
           "// Generated: each header compiled on its own, after only headers it includes.\n${content}")
      list(APPEND tus ${f})
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  if(NOT tus)
    return()
  endif()
  set(libs)
  foreach(l IN LISTS H_LIBS)
    if(TARGET ${l} OR NOT l MATCHES "::")
      list(APPEND libs ${l})
    endif()
  endforeach()
  add_library(${name}_headers OBJECT ${tus})
  target_link_libraries(${name}_headers PRIVATE ${libs})
  foreach(t IN LISTS H_TARGETS)
    target_compile_definitions(${name}_headers PRIVATE $<TARGET_PROPERTY:${t},COMPILE_DEFINITIONS>)
    target_include_directories(${name}_headers PRIVATE $<TARGET_PROPERTY:${t},INCLUDE_DIRECTORIES>)
  endforeach()
  # A list without an empty item when the build has no compiler cache.
  set(launcher ${PROJECT_SOURCE_DIR}/cmake/syntax-only ${CMAKE_CXX_COMPILER_LAUNCHER})
  set_target_properties(${name}_headers PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
endfunction()

# Headers in folders without a CMakeLists.txt (nodra/autostart/) are checked by one target per tree, with that tree's include root and support/.
function(kavri_check_loose_headers)
  foreach(tree IN ITEMS support nodra internal cmd)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${tree}/*.h)
    set(loose)
    set(loose_windows)
    foreach(h IN LISTS headers)
      get_filename_component(d ${h} DIRECTORY)
      if(EXISTS ${d}/CMakeLists.txt OR h MATCHES "/testdata/")
        continue()
      endif()
      # A folder inside the Windows-only code (a test program's own files)
      # is Windows code too: checked by the Windows build alone.
      if(h MATCHES "/nodra/internal/platform/windows/|/internal/platwin/")
        if(WIN32)
          list(APPEND loose_windows ${h})
        endif()
      else()
        list(APPEND loose ${h})
      endif()
    endforeach()
    kavri_include_root(root ${tree})
    foreach(kind IN ITEMS loose loose_windows)
      if(${kind})
        if(kind STREQUAL "loose")
          set(only OFF)
        else()
          set(only ON)
        endif()
        kavri_check_headers(kavri_${kind}_${tree} ${only} HEADERS ${${kind}} LIBS support)
        if(TARGET kavri_${kind}_${tree}_headers)
          target_include_directories(kavri_${kind}_${tree}_headers PRIVATE ${root})
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# The Windows programs that need a display run one at a time per Wine prefix
# (they share its one desktop, foreground window, focus and clipboard), so
# `make test` keeps KAVRI_WINE_DISPLAYS prefixes, each with its own server and
# Xvfb display (scripts/test-all.sh, scripts/wine-run), and each display
# program is pinned to one of them by KAVRI_WINE_SLOT. A long Wine program
# (with a display or without) is split into
# TEST_SHARDS ctest entries by GoogleTest's sharding (GTEST_TOTAL_SHARDS,
# GTEST_SHARD_INDEX: test i runs in shard i modulo the count, so a new test
# lands in a shard by itself), "<package>/shard<i>", each with its own report
# <target>_shard<i>.xml. Slots are handed out in turn across the tree.
set(KAVRI_WINE_DISPLAYS 2 CACHE STRING
    "Wine prefixes (each with its own display) that the Windows display tests spread over")

# kavri_test_names(<out> <package>): the ctest entries of a package's tests.
function(kavri_test_names out rel)
  get_property(names GLOBAL PROPERTY KAVRI_TEST_NAMES_${rel})
  if(NOT names AND TEST ${rel})
    set(names ${rel})
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(kavri_next_wine_slot out)
  get_property(next GLOBAL PROPERTY KAVRI_NEXT_WINE_SLOT)
  if(NOT next)
    set(next 0)
  endif()
  math(EXPR slot "${next} % ${KAVRI_WINE_DISPLAYS}")
  math(EXPR next "${next} + 1")
  set_property(GLOBAL PROPERTY KAVRI_NEXT_WINE_SLOT ${next})
  set(${out} ${slot} PARENT_SCOPE)
endfunction()

# kavri_wine_display_lock(<test> <slot>): ctest runs one test at a time on a
# Wine prefix's display, so that a display program waits for its turn
# outside ctest's job count instead of holding a job while scripts/wine-run
# waits for the display (which still guards it against anything else).
function(kavri_wine_display_lock test slot)
  set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK kavri_wine_display_${slot})
endfunction()

# Registers the test program of a package (caller's P_ variables) with ctest.
macro(kavri_add_tests rel name)
  set(_kt_env "KAVRI_SOURCE_DIR=${PROJECT_SOURCE_DIR};${P_TEST_ENV}")
  set(_kt_run)
  set(_kt_shards 1)
  if(WIN32)
    set(_kt_run ${PROJECT_SOURCE_DIR}/scripts/wine-run)
    if(P_TEST_XINPUT)
      list(APPEND _kt_run --display --xinput)
    elseif(P_TEST_DISPLAY)
      list(APPEND _kt_run --display)
    endif()
    if(P_TEST_SHARDS)
      set(_kt_shards ${P_TEST_SHARDS})
    endif()
  endif()
  set(_kt_names)
  if(_kt_shards GREATER 1)
    math(EXPR _kt_last "${_kt_shards} - 1")
    foreach(i RANGE ${_kt_last})
      set(_kt_shard_env "${_kt_env};GTEST_TOTAL_SHARDS=${_kt_shards};GTEST_SHARD_INDEX=${i}")
      if(P_TEST_XINPUT OR P_TEST_DISPLAY)
        kavri_next_wine_slot(_kt_slot)
        list(APPEND _kt_shard_env "KAVRI_WINE_SLOT=${_kt_slot}")
      endif()
      add_test(NAME ${rel}/shard${i} COMMAND ${_kt_run} $<TARGET_FILE:${name}_test>
               --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/${name}_shard${i}.xml)
      set_tests_properties(${rel}/shard${i} PROPERTIES ENVIRONMENT "${_kt_shard_env}")
      if(P_TEST_XINPUT OR P_TEST_DISPLAY)
        kavri_wine_display_lock(${rel}/shard${i} ${_kt_slot})
      endif()
      list(APPEND _kt_names ${rel}/shard${i})
    endforeach()
  else()
    if(WIN32 AND (P_TEST_XINPUT OR P_TEST_DISPLAY))
      kavri_next_wine_slot(_kt_slot)
      list(APPEND _kt_env "KAVRI_WINE_SLOT=${_kt_slot}")
    endif()
    add_test(NAME ${rel} COMMAND ${_kt_run} $<TARGET_FILE:${name}_test>
             --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/${name}.xml)
    set_tests_properties(${rel} PROPERTIES ENVIRONMENT "${_kt_env}")
    if(WIN32 AND (P_TEST_XINPUT OR P_TEST_DISPLAY))
      kavri_wine_display_lock(${rel} ${_kt_slot})
    endif()
    list(APPEND _kt_names ${rel})
  endif()
  set_tests_properties(${_kt_names} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       TIMEOUT 1800)
  # The display programs and the sharded ones are the longest of the Wine
  # phase: a fresh clone has no timings of an earlier run, so they are marked
  # costly to start first instead of in the order of the tree. A display
  # program long enough to be sharded starts before every other: its shards
  # are the longest runs of the phase, and each display runs its programs one
  # after another, so a shard that starts behind the display's short programs
  # ends the phase alone while the other cores have nothing left to do.
  # (Below the Vulkan scenes' 2000: those take a display for 2 s before a
  # shard holds it for minutes.)
  if(WIN32 AND (P_TEST_XINPUT OR P_TEST_DISPLAY) AND _kt_shards GREATER 1)
    set_tests_properties(${_kt_names} PROPERTIES COST 1500)
  elseif(WIN32 AND (P_TEST_XINPUT OR P_TEST_DISPLAY OR _kt_shards GREATER 1))
    set_tests_properties(${_kt_names} PROPERTIES COST 1000)
  endif()
  set_property(GLOBAL PROPERTY KAVRI_TEST_NAMES_${rel} ${_kt_names})
endmacro()

# Precompiled headers (KAVRI_PCH for the tests and benchmarks, KAVRI_PCH_LIBS
# for the libraries): one per build and kind, made once by a target of its own
# (kavri_pch_<kind>) and reused by every target of that kind, so that its cost
# is paid once per build rather than once per target. It holds what nearly
# every file of the kind parses anyway: the standard headers the tree uses
# most, fmt's core, and GoogleTest or Google Benchmark. A precompiled header
# is valid only where the macros it saw are the same (the build type's
# NDEBUG, GTEST_HAS_PTHREAD); every target of a kind has them, and g++ says
# so otherwise (-Winvalid-pch) and parses the header as text instead.
#
# The header check never sees a precompiled header (its compiles include the
# one header alone), and a source of a target that uses one does not count as
# compiling its first header on its own (kavri_package), since the
# precompiled standard headers come first.
#
# The compiler cache keeps both the header and the compiles that use it when
# told to be sloppy about the header's macros and time stamps (ccache's
# PRECOMPILED HEADERS): the targets involved run it with that sloppiness,
# and with -fpch-preprocess, which its preprocessor mode needs.
# The header's own compile writes its checksum beside it (cmake/pch-sum),
# and ccache hashes that instead (pch_external_checksum).
# The optimisation of test sources (kavri_package). mingw's g++ 12 cannot
# link C++23 code built at -O0 with its static libstdc++: the inline
# std::type_info::operator== that C++23 defines is emitted where it is not
# inlined and clashes with the library's own out-of-line one ("multiple
# definition"). -Og inlines it, and for mingw it compiles the tests faster
# than -O0 anyway (six large test batches: -O0 187, -Og 168, -O1 226 CPU s).
if(WIN32)
  set(kavri_test_opt -Og)
else()
  set(kavri_test_opt -O0)
endif()

set(kavri_pch_std
    <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdlib> <cstring>
    <expected> <functional> <limits> <map> <memory> <mutex> <optional> <span> <string>
    <string_view> <system_error> <unordered_map> <utility> <vector>)
set(kavri_pch_test ${kavri_pch_std} <fstream> <random> <set> <thread> <fmt/core.h> <gtest/gtest.h>)
set(kavri_pch_bench ${kavri_pch_std} <random> <thread> <fmt/core.h> <benchmark/benchmark.h>)
set(kavri_pch_lib ${kavri_pch_std} <fmt/core.h>)

function(kavri_pch_launcher target)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(sum)
    if(target MATCHES "^kavri_pch_")
      set(sum ${PROJECT_SOURCE_DIR}/cmake/pch-sum)
    endif()
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
      /usr/bin/env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_PCH_EXTSUM=1 ${sum} ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()

# The targets that make the build's precompiled headers, in the top folder
# (build/<preset>/CMakeFiles/kavri_pch_<kind>.dir/cmake_pch.hxx.gch).
function(kavri_pch_owners)
  set(kinds)
  if(KAVRI_PCH AND KAVRI_BUILD_TESTS)
    list(APPEND kinds test)
  endif()
  if(KAVRI_PCH AND KAVRI_BUILD_BENCH AND TARGET benchmark::benchmark)
    list(APPEND kinds bench)
  endif()
  if(KAVRI_PCH_LIBS)
    list(APPEND kinds lib)
  endif()
  foreach(kind IN LISTS kinds)
    set(owner kavri_pch_${kind})
    set(src ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
    file(GENERATE OUTPUT ${src} CONTENT "// Generated: the owner of the ${kind} precompiled header.\n")
    add_library(${owner} OBJECT ${src})
    if(kind STREQUAL "test")
      target_link_libraries(${owner} PRIVATE deps::fmt deps::gtest)
      target_compile_options(${owner} PRIVATE "$<$<CONFIG:RelWithDebInfo>:${kavri_test_opt};-g1>")
    elseif(kind STREQUAL "bench")
      target_link_libraries(${owner} PRIVATE deps::fmt benchmark::benchmark)
    else()
      target_link_libraries(${owner} PRIVATE deps::fmt)
    endif()
    target_precompile_headers(${owner} PRIVATE ${kavri_pch_${kind}})
    kavri_pch_launcher(${owner})
    # The Windows build's benchmarks are built on demand (target benches):
    # so is their header.
    if(WIN32 AND kind STREQUAL "bench")
      set_property(TARGET ${owner} PROPERTY EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
endfunction()

# kavri_pch(<target> test|bench|lib [DEPS ...]): <target> uses the build's
# precompiled header of that kind, unless one of DEPS (its libraries from
# outside the tree) brings compile options that the header's standard library
# sees (pkg-config's -pthread defines _REENTRANT): g++ would refuse the header
# there and parse it as text.
function(kavri_pch target kind)
  cmake_parse_arguments(C "" "" "DEPS" ${ARGN})
  foreach(d IN LISTS C_DEPS)
    if(TARGET ${d})
      get_target_property(opts ${d} INTERFACE_COMPILE_OPTIONS)
      if(opts MATCHES "-pthread|_REENTRANT")
        return()
      endif()
    endif()
  endforeach()
  if(TARGET kavri_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM kavri_pch_${kind})
    target_compile_options(${target} PRIVATE -fpch-preprocess)
    kavri_pch_launcher(${target})
  endif()
endfunction()

function(kavri_package)
  cmake_parse_arguments(P "WINDOWS_ONLY;TEST_DISPLAY;TEST_XINPUT;LINUX_ONLY;BENCH_UNITY;TEST_OPTIMIZED" "NAME;TEST_SHARDS"
                        "SOURCES;DEPS;PUBLIC_DEPS;TESTS;TEST_DEPS;TEST_ENV;BENCH;BENCH_DEPS;FUZZ" ${ARGN})
  if(P_WINDOWS_ONLY AND NOT WIN32)
    return()
  endif()
  if(P_LINUX_ONLY AND WIN32)
    return()
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  # While a package is being written its list can name files that do not exist
  # yet; outside CI such a package is left out with a warning so that the rest
  # of the tree still configures. In CI it is an error.
  foreach(f IN LISTS P_SOURCES P_TESTS P_BENCH P_FUZZ)
    if(NOT IS_ABSOLUTE ${f} AND NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      if("$ENV{CI}" STREQUAL "true")
        message(FATAL_ERROR "${rel}: missing source ${f}")
      endif()
      message(WARNING "${rel}: missing source ${f}; package left out")
      return()
    endif()
  endforeach()
  if(P_NAME)
    set(name ${P_NAME})
  else()
    kavri_target_name(name ${rel})
  endif()
  kavri_check_layering(${rel} ${P_DEPS} ${P_TEST_DEPS} ${P_BENCH_DEPS})
  set(own_deps)
  set(outside_deps)
  foreach(d IN LISTS P_DEPS)
    if(d MATCHES "^(support|internal|nodra|cmd)(/|$)")
      list(APPEND own_deps ${d})
    else()
      list(APPEND outside_deps ${d})
    endif()
  endforeach()
  kavri_resolve_deps(own_deps ${own_deps})
  kavri_resolve_deps(outside_deps ${outside_deps})
  kavri_resolve_deps(public_deps ${P_PUBLIC_DEPS})
  kavri_include_root(include_root ${rel})
  if(P_SOURCES)
    kavri_unity_sources(lib_sources ${name} ${P_SOURCES})
    add_library(${name} STATIC ${lib_sources})
    target_link_libraries(${name} PUBLIC ${own_deps} ${public_deps} PRIVATE ${outside_deps})
    target_include_directories(${name} PUBLIC ${include_root})
    if(KAVRI_PCH_LIBS)
      kavri_pch(${name} lib DEPS ${outside_deps} ${public_deps})
    endif()
  else()
    # A header-only package has no sources of its own to keep a library to.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${own_deps} ${public_deps} ${outside_deps})
    target_include_directories(${name} INTERFACE ${include_root})
  endif()

  if(P_TESTS AND KAVRI_BUILD_TESTS)
    kavri_resolve_deps(tdeps ${P_TEST_DEPS})
    kavri_unity_sources(test_sources ${name}_test ${P_TESTS})
    add_executable(${name}_test ${test_sources})
    target_link_libraries(${name}_test PRIVATE ${name} ${tdeps} deps::gmock deps::gtest_main deps::gtest)
    # Test sources are half of what a build compiles and nobody steps through
    # them optimised: in the optimised build type they compile with line
    # tables only at kavri_test_opt (-O0 natively, -Og for mingw: a quarter
    # less compile time than -O1, which was 2.3 times less than -O2 -g), while
    # the libraries they test keep the build type's flags, so a test's time is
    # still the code's. A package whose tests do heavy work in their own code
    # (pixel loops, reference renderers) says TEST_OPTIMIZED: its tests
    # compile at -O1, where they run two to three times faster, without the
    # precompiled header (made at kavri_test_opt, whose macros differ).
    if(P_TEST_OPTIMIZED)
      target_compile_options(${name}_test PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>")
    else()
      target_compile_options(${name}_test PRIVATE "$<$<CONFIG:RelWithDebInfo>:${kavri_test_opt};-g1>")
      if(KAVRI_PCH)
        kavri_pch(${name}_test test DEPS ${tdeps})
      endif()
    endif()
    kavri_add_tests(${rel} ${name})
  endif()

  # Portable code is measured natively; the Windows build has the benchmarks of
  # the Windows-only packages, run under Wine, built only by the target benches
  # (make bench-windows), never by the test build.
  if(P_BENCH AND KAVRI_BUILD_BENCH AND TARGET benchmark::benchmark AND (P_WINDOWS_ONLY OR NOT WIN32))
    kavri_resolve_deps(bdeps ${P_BENCH_DEPS})
    if(P_BENCH_UNITY)
      kavri_bench_sources(bench_sources ${name}_bench ${P_BENCH})
    else()
      set(bench_sources ${P_BENCH})
      kavri_absolute_sources(bench_sources_FIRSTS ${P_BENCH})
    endif()
    if(WIN32)
      add_executable(${name}_bench EXCLUDE_FROM_ALL ${bench_sources})
    elseif(KAVRI_BENCH_CHECK_ONLY)
      # The test command runs no benchmark: it only proves that each still
      # compiles, syntax only (cmake/syntax-only), and links none.
      add_library(${name}_bench OBJECT ${bench_sources})
    else()
      add_executable(${name}_bench ${bench_sources})
    endif()
    target_link_libraries(${name}_bench PRIVATE ${name} ${bdeps} support_bench benchmark::benchmark benchmark::benchmark_main)
    if(KAVRI_PCH)
      kavri_pch(${name}_bench bench DEPS ${bdeps})
      # A file that defines a single-header library's implementation compiles
      # without the header: stb_image's SSE2 code, unoptimised (the sanitizer
      # build), then fails on intrinsics the header already declared.
      foreach(s IN LISTS P_BENCH)
        kavri_absolute_sources(full ${s})
        file(STRINGS ${full} impl REGEX "^[ \t]*#[ \t]*define[ \t]+[A-Za-z0-9_]+_IMPLEMENTATION([ \t]|$)")
        if(impl)
          set_source_files_properties(${s} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endforeach()
    endif()
    if(KAVRI_BENCH_CHECK_ONLY AND NOT WIN32)
      # After kavri_pch, which sets the target's launcher of its own.
      get_target_property(launcher ${name}_bench CXX_COMPILER_LAUNCHER)
      if(NOT launcher)
        set(launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
      endif()
      set(launcher ${PROJECT_SOURCE_DIR}/cmake/syntax-only ${launcher})
      set_target_properties(${name}_bench PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
    endif()
    set_property(GLOBAL APPEND PROPERTY KAVRI_BENCHES ${name}_bench)
  endif()

  if(KAVRI_CHECK_HEADERS)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    set(check_libs ${name} ${P_TEST_DEPS} ${P_BENCH_DEPS})
    set(check_targets)
    if(TARGET ${name}_test)
      list(APPEND check_targets ${name}_test)
    endif()
    if(TARGET ${name}_bench)
      list(APPEND check_targets ${name}_bench)
    endif()
    if(KAVRI_BUILD_TESTS)
      list(APPEND check_libs deps::gmock deps::gtest)
    endif()
    if(KAVRI_BUILD_BENCH)
      list(APPEND check_libs benchmark::benchmark deps::imgui)
    endif()
    kavri_resolve_deps(check_libs ${check_libs})
    # A header that a source of this build includes first, where that source
    # is compiled alone or opens its unity batch, is compiled on its own by
    # that compile: it needs no check of its own. Only headers without
    # conditional parts count, since the check may see definitions (those of
    # the tests and benchmarks) that the proving compile does not.
    # A target with a precompiled header proves nothing: the header's
    # standard library comes before its first include.
    set(starts)
    if(NOT KAVRI_PCH_LIBS)
      list(APPEND starts ${lib_sources_FIRSTS})
    endif()
    if(TARGET ${name}_test AND NOT KAVRI_PCH)
      list(APPEND starts ${test_sources_FIRSTS})
    endif()
    if(TARGET ${name}_bench AND NOT WIN32 AND NOT KAVRI_PCH)
      list(APPEND starts ${bench_sources_FIRSTS})
    endif()
    set(proven)
    foreach(src IN LISTS starts)
      kavri_first_include(h ${src})
      if(h AND h IN_LIST headers)
        file(STRINGS ${h} conditional REGEX "^[ \t]*#[ \t]*if")
        if(NOT conditional)
          list(APPEND proven ${h})
        endif()
      endif()
    endforeach()
    if(proven)
      list(REMOVE_ITEM headers ${proven})
    endif()
    kavri_check_headers(${name} ${P_WINDOWS_ONLY} HEADERS ${headers} LIBS ${check_libs}
                        TARGETS ${check_targets})
  endif()

  if(P_FUZZ AND KAVRI_BUILD_FUZZ)
    foreach(f IN LISTS P_FUZZ)
      get_filename_component(fuzz_name ${f} NAME_WE)
      add_executable(${name}_${fuzz_name} ${f})
      target_link_libraries(${name}_${fuzz_name} PRIVATE ${name})
      target_link_options(${name}_${fuzz_name} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY KAVRI_FUZZERS ${name}_${fuzz_name})
      set_property(TARGET ${name}_${fuzz_name} PROPERTY KAVRI_FUZZ_CORPUS
                   ${CMAKE_CURRENT_SOURCE_DIR}/testdata/fuzz/${fuzz_name})
    endforeach()
  endif()
endfunction()
