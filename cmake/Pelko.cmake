# Helpers every package folder uses.
#
#   pelko_library(<target> SOURCES a.cpp b_posix.cpp b_windows.cpp ... DEPS other_targets...)
#   pelko_test(<target> SOURCES x_test.cpp ... DEPS ... [POSIX_ONLY] [LABELS ...])
#   pelko_bench(<target> SOURCES x_bench.cpp ... DEPS ...)
#
# Files ending in _posix.cpp are compiled only off Windows, files ending in _windows.cpp only on
# Windows, so platform choices live in CMake rather than in #ifdef forests. Tests follow the same
# rule: x_windows_test.cpp runs only on Windows, x_posix_test.cpp only elsewhere.

if(WIN32)
  # Windows headers: wide-character API by default, no min/max macros, Windows 10 declarations.
  # Large template-heavy objects (GoogleTest, nlohmann-json) exceed COFF's default section count.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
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

function(pelko_library name)
  cmake_parse_arguments(A "INTERFACE" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  pelko_filter_platform(srcs ${A_SOURCES})
  if(A_INTERFACE OR NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  else()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  endif()
endfunction()

function(pelko_test name)
  cmake_parse_arguments(A "POSIX_ONLY" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(A_POSIX_ONLY AND WIN32)
    return()
  endif()
  pelko_filter_platform(srcs ${A_SOURCES})
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} pelko_gtest_main)
  add_test(NAME ${name} COMMAND ${name})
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
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "PELKO_SOURCE_DIR=${src_dir};PELKO_BINARY_DIR=${bin_dir}")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

function(pelko_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(WIN32 OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()

# The sources of the current folder (*.cpp), found anew when files are added.
macro(pelko_glob out)
  file(GLOB ${out} CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  list(SORT ${out})
endmacro()
