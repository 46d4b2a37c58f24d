# Helpers every package folder uses.
#
#   pelko_library(<target> SOURCES a.cpp b_posix.cpp b_windows.cpp ... DEPS other_targets... [NO_UNITY]
#                 [APART files...] [BATCH n] [PCH headers...])
#   pelko_test(<target> SOURCES x_test.cpp ... DEPS ... [POSIX_ONLY] [NO_UNITY] [APART files...] [LABELS ...]
#              [COST s] [SHARDS n] [BATCH n] [PCH headers...])
#   pelko_bench(<target> SOURCES x_bench.cpp ... DEPS ...)
#
# Files ending in _posix.cpp are compiled only off Windows, files ending in _windows.cpp only on
# Windows, so platform choices live in CMake rather than in #ifdef forests. Tests follow the same
# rule: x_windows_test.cpp runs only on Windows, x_posix_test.cpp only elsewhere.

if(WIN32)
  # Windows headers: wide-character API by default, no min/max macros, Windows 10 declarations.
  # Large template-heavy objects (GoogleTest, nlohmann-json) exceed COFF's default section count.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  # mingw's standard library has no futex, and its fallback for atomic waits loses wake-ups. The
  # semaphore a std::stop_callback's destructor waits on (while the stopping thread still runs the
  # callback) is built on those waits unless told to use the system's semaphores: without this, a
  # thread leaving a stoppable condition-variable wait could hang for good when stopped.
  add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)
  add_compile_options(-Wa,-mbig-obj)
endif()

function(pelko_filter_platform out)
  set(result)
  foreach(s IN LISTS ARGN)
    if(s MATCHES "_windows(_test)?\\.(cpp|c)$")
      if(WIN32)
        list(APPEND result ${s})
      endif()
    elseif(s MATCHES "_posix(_test)?\\.(cpp|c)$")
      if(NOT WIN32)
        list(APPEND result ${s})
      endif()
    else()
      list(APPEND result ${s})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Unity builds (on unless PELKO_UNITY is OFF) compile a library's files eight at a time, which
# roughly halves a cold build: the headers are parsed once per batch. Files of one package then
# share a translation unit, so helpers private to a file need names of their own (or a shared
# internal header). APART names the few files compiled on their own, outside the batches: those
# whose headers bring macros the other files must not see (Xlib's None and Status, windows.h's
# RGB). NO_UNITY keeps all of a target's files apart.
#
# BATCH sets a target's batch size. Much of a batch's compile time is not its own files' code but
# what each batch instantiates and emits again: the inline functions and templates of the headers
# (GoogleTest's assertions, the standard containers, the toolkit's element types). Fewer, larger
# batches emit them fewer times. Test programs default to PELKO_TEST_BATCH files a batch: four of
# the workbench tests' eight-file batches merged compile in 0.69 of the CPU time of the four apart
# (1.3 GB at most); two of the toolkit library's in 0.85. A larger batch can put two files'
# private helpers of one name in one unit: such a target keeps a smaller BATCH.
#
# The property is a source-file property, and those are kept per directory: it is set here, in the
# scope of the folder that makes the target (a function runs in its caller's scope).
function(pelko_apart)
  if(ARGN)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

set(PELKO_TEST_BATCH 32 CACHE STRING "Unity batch size of the test programs' own files")

function(pelko_batch name size)
  if(size)
    set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()

# Under Windows the files kept apart are those that include windows.h, whose macros (GetMessage,
# CreateWindow, RGB...) rename what a header declares when the header comes after it: a
# precompiled header always comes first, so those files parse their headers in their own order.
function(pelko_apart_pch)
  if(WIN32 AND ARGN)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

function(pelko_library name)
  cmake_parse_arguments(A "INTERFACE;NO_UNITY" "BATCH" "SOURCES;DEPS;PRIVATE_DEPS;APART;PCH" ${ARGN})
  pelko_filter_platform(srcs ${A_SOURCES})
  if(A_INTERFACE OR NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  else()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    if(A_NO_UNITY)
      set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    endif()
    pelko_batch(${name} "${A_BATCH}")
    pelko_apart(${A_APART})
    if(A_PCH)
      target_precompile_headers(${name} PRIVATE ${A_PCH})
      pelko_apart_pch(${A_APART})
    endif()
  endif()
endfunction()

function(pelko_test name)
  cmake_parse_arguments(A "POSIX_ONLY;NO_UNITY" "TIMEOUT;COST;SHARDS;BATCH" "SOURCES;DEPS;LABELS;APART;PCH" ${ARGN})
  if(A_POSIX_ONLY AND WIN32)
    return()
  endif()
  pelko_filter_platform(srcs ${A_SOURCES})
  add_executable(${name} ${srcs})
  if(A_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  if(NOT A_BATCH)
    set(A_BATCH ${PELKO_TEST_BATCH})
  endif()
  pelko_batch(${name} "${A_BATCH}")
  pelko_apart(${A_APART})
  # base with the rest: every test program then has the definitions the shared header was built with.
  target_link_libraries(${name} PRIVATE ${A_DEPS} base pelko_gtest_main)
  pelko_test_optimisation(${name})
  if(TARGET pelko_test_pch)
    # PCH: a precompiled header of the program's own, the shared one's headers and the given ones
    # (a library's big header most of its test files include): pays when the program's unity
    # batches would each parse those headers again, at the cost of one more compile.
    if(A_PCH)
      target_precompile_headers(${name} PRIVATE ${PELKO_TEST_PCH_HEADERS} ${A_PCH})
      pelko_apart_pch(${A_APART})
    else()
      target_precompile_headers(${name} REUSE_FROM pelko_test_pch)
    endif()
    pelko_test_threads(${name})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set(src_dir "${PROJECT_SOURCE_DIR}")
  set(bin_dir "${PROJECT_BINARY_DIR}")
  if(WIN32 AND CMAKE_CROSSCOMPILING AND src_dir MATCHES "^/")
    # Under Wine the host's root is drive Z:.
    set(src_dir "Z:${src_dir}")
    set(bin_dir "Z:${bin_dir}")
  endif()
  # SHARDS: a long program runs as that many ctest entries, each taking every n-th test through
  # GoogleTest's own sharding variables, so that `ctest -j` spreads it over the cores. Not under
  # Wine, where every shard would pay Wine's start-up.
  if(NOT A_SHARDS OR A_SHARDS LESS 2 OR WIN32)
    set(A_SHARDS 1)
  endif()
  # COST: about how many seconds the program runs. A fresh build has no timings from an earlier
  # run, and ctest would start the long programs last, in declaration order; with a cost they
  # start first and the short ones fill the other cores.
  if(A_COST)
    math(EXPR shard_cost "(${A_COST} + ${A_SHARDS} - 1) / ${A_SHARDS}")
  endif()
  set(env "PELKO_SOURCE_DIR=${src_dir};PELKO_BINARY_DIR=${bin_dir}")
  foreach(index RANGE 1 ${A_SHARDS})
    if(A_SHARDS EQUAL 1)
      set(test_name ${name})
      set(test_env "${env}")
    else()
      math(EXPR shard "${index} - 1")
      set(test_name ${name}_shard${shard})
      set(test_env "${env};GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endif()
    add_test(NAME ${test_name} COMMAND ${name})
    set_tests_properties(${test_name} PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${test_env}")
    if(A_LABELS)
      set_tests_properties(${test_name} PROPERTIES LABELS "${A_LABELS}")
    endif()
    if(A_COST)
      set_tests_properties(${test_name} PROPERTIES COST ${shard_cost})
    endif()
  endforeach()
endfunction()

# In optimised native builds the test programs' own files are compiled with PELKO_TEST_OPT (-Og
# unless set): they are glue around the libraries, which keep their -O2, and at -O2 they took over
# a third of a cold build's compile time for nothing the tests need (-Og compiles them in about
# 0.6 of it). The last -O on the command line wins. The Windows build's libraries keep its -O1;
# its test files at -Og compile in 0.8 of the time they take at -O1.
set(PELKO_TEST_OPT "-Og" CACHE STRING "Optimisation of the test programs' own files in optimised builds")
function(pelko_test_optimisation name)
  if(PELKO_TEST_OPT AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    target_compile_options(${name} PRIVATE ${PELKO_TEST_OPT})
  endif()
endfunction()

# One precompiled header for every test program: GoogleTest, the standard library and the base
# headers most tests include. Parsing them was most of each test file's compile time; a shared
# header is built once. A program whose flags differ gets no benefit but still compiles (GCC
# falls back to the header text).
# -pthread defines _REENTRANT, and a precompiled header is only used where the definitions match;
# some test programs get the flag from their libraries (SDL, RE2), so every one gets it.
function(pelko_test_threads name)
  if(NOT WIN32)
    target_compile_options(${name} PRIVATE -pthread)
  endif()
endfunction()

set(PELKO_TEST_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <functional> <map>
  <memory> <mutex> <optional> <random> <set> <span> <string> <string_view> <thread>
  <unordered_map> <utility> <vector>
  <gtest/gtest.h>
  "${PROJECT_SOURCE_DIR}/src/base/error.h" "${PROJECT_SOURCE_DIR}/src/base/file.h"
  "${PROJECT_SOURCE_DIR}/src/base/path.h" "${PROJECT_SOURCE_DIR}/src/base/strings.h")

function(pelko_test_pch)
  file(WRITE "${PROJECT_BINARY_DIR}/pelko_test_pch.cpp" "// The precompiled header's own object.\n")
  add_library(pelko_test_pch STATIC "${PROJECT_BINARY_DIR}/pelko_test_pch.cpp")
  target_link_libraries(pelko_test_pch PUBLIC base pelko_gtest_main)
  target_precompile_headers(pelko_test_pch PRIVATE ${PELKO_TEST_PCH_HEADERS})
  pelko_test_threads(pelko_test_pch)
  pelko_test_optimisation(pelko_test_pch)
endfunction()

function(pelko_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(WIN32 OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()

# Links a bench program with Dear ImGui, the peer its frames are measured beside, and defines
# PELKO_BENCH_IMGUI; without the library the program runs `what` without its peer.
function(pelko_bench_imgui_peer target what)
  if(NOT TARGET ${target})
    return()
  endif()
  find_package(PkgConfig)
  if(PkgConfig_FOUND AND NOT TARGET PkgConfig::PELKO_IMGUI)
    pkg_check_modules(PELKO_IMGUI IMPORTED_TARGET GLOBAL imgui)
  endif()
  if(TARGET PkgConfig::PELKO_IMGUI)
    target_link_libraries(${target} PRIVATE PkgConfig::PELKO_IMGUI)
    target_compile_definitions(${target} PRIVATE PELKO_BENCH_IMGUI)
  else()
    message(WARNING "imgui not found: ${target} runs ${what} without its peer")
  endif()
endfunction()

# The sources of the current folder (*.cpp), found anew when files are added.
macro(pelko_glob out)
  file(GLOB ${out} CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  list(SORT ${out})
endmacro()
