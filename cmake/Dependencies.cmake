# Third-party libraries, all from Debian packages (see scripts/install-deps.sh). The Windows build
# finds the same libraries compiled for Windows in its own prefix (scripts/build-windows-deps.sh).

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

if(WIN32)
  # The prefix made by scripts/build-windows-deps.sh (see cmake/toolchain-mingw64.cmake): fmt and
  # nlohmann-json as headers (fmt header-only), static libraries described by their .pc files, and
  # GoogleTest's CMake package.
  if(NOT PELKO_WINDOWS_DEPS OR NOT EXISTS "${PELKO_WINDOWS_DEPS}/include/fmt/format.h")
    message(FATAL_ERROR "Windows libraries not found in '${PELKO_WINDOWS_DEPS}': run scripts/build-windows-deps.sh")
  endif()
  add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
  target_include_directories(fmt::fmt INTERFACE "${PELKO_WINDOWS_DEPS}/include")
  target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${PELKO_WINDOWS_DEPS}/include")

  # A static library from the prefix through its .pc file, with its private link needs.
  #   pelko_windows_pkg(<target> <pkg-config module>)
  function(pelko_windows_pkg target module)
    string(MAKE_C_IDENTIFIER "PELKO_WIN_${module}" var)
    pkg_check_modules(${var} REQUIRED ${module})
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${${var}_STATIC_INCLUDE_DIRS})
    target_compile_options(${target} INTERFACE ${${var}_STATIC_CFLAGS_OTHER})
    target_link_directories(${target} INTERFACE ${${var}_STATIC_LIBRARY_DIRS})
    target_link_libraries(${target} INTERFACE ${${var}_STATIC_LIBRARIES})
  endfunction()

  pelko_windows_pkg(pelko_sodium libsodium)
  target_compile_definitions(pelko_sodium INTERFACE SODIUM_STATIC=1)
  add_library(pelko_fmt INTERFACE)
  target_link_libraries(pelko_fmt INTERFACE fmt::fmt)
  # RE2 installs its CMake package (target re2::re2), not a .pc file.
  find_package(re2 CONFIG REQUIRED)
  add_library(pelko_re2 INTERFACE)
  target_link_libraries(pelko_re2 INTERFACE re2::re2)
  # The syntax lexers' patterns (PCRE2, static) and their XML definitions (pugixml).
  pelko_windows_pkg(pelko_pcre2 libpcre2-8)
  target_compile_definitions(pelko_pcre2 INTERFACE PCRE2_STATIC=1)
  pelko_windows_pkg(pelko_pugixml pugixml)

  if(PELKO_TESTS)
    find_package(GTest CONFIG REQUIRED)
    add_library(pelko_gtest_main INTERFACE)
    target_link_libraries(pelko_gtest_main INTERFACE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  endif()
else()
  find_package(fmt REQUIRED)
  find_package(nlohmann_json 3.10 REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  # Whole deflate streams are inflated with libdeflate (src/base/inflate_posix.cpp).
  pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  # A program whose PELKO_STATIC property is true is linked -static-pie (the `pelko` launcher,
  # src/cmd/pelko, which then starts without the dynamic loader and the C++ runtime's shared
  # libraries): it takes libsodium's and libdeflate's archives, and fmt's compiled part from
  # pelko_fmt_static there, as Debian ships fmt as a shared library only. Every other program
  # links the shared libraries. Static linking needs the C library's static-pie start files and
  # those archives, and is left out under the sanitizers, whose run-time libraries are shared.
  include(CheckCXXSourceCompiles)
  find_library(PELKO_SODIUM_ARCHIVE NAMES libsodium.a HINTS ${SODIUM_LIBRARY_DIRS})
  find_library(PELKO_DEFLATE_ARCHIVE NAMES libdeflate.a HINTS ${DEFLATE_LIBRARY_DIRS})
  set(PELKO_STATIC_PROGRAMS OFF)
  if(PELKO_SODIUM_ARCHIVE AND PELKO_DEFLATE_ARCHIVE AND NOT PELKO_SANITIZE AND NOT PELKO_TSAN)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    check_cxx_source_compiles("#include <string>\nint main(int c, char** v) { return std::string(v[0]).size() > 1; }"
                              PELKO_STATIC_PIE_LINKS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    set(PELKO_STATIC_PROGRAMS ${PELKO_STATIC_PIE_LINKS})
  endif()
  set(static_program "$<BOOL:$<TARGET_PROPERTY:PELKO_STATIC>>")
  add_library(pelko_sodium INTERFACE)
  target_link_libraries(pelko_sodium INTERFACE
    "$<IF:${static_program},${PELKO_SODIUM_ARCHIVE},PkgConfig::SODIUM>")
  add_library(pelko_deflate INTERFACE)
  target_link_libraries(pelko_deflate INTERFACE
    "$<IF:${static_program},${PELKO_DEFLATE_ARCHIVE},PkgConfig::DEFLATE>")
  add_library(pelko_fmt INTERFACE)
  target_link_libraries(pelko_fmt INTERFACE "$<IF:${static_program},pelko_fmt_static,fmt::fmt>")
  # Regular expressions in RE2 syntax (find, search in files).
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  add_library(pelko_re2 INTERFACE)
  target_link_libraries(pelko_re2 INTERFACE PkgConfig::RE2)
  # The syntax lexers: backtracking patterns with match limits (PCRE2) read from XML definitions
  # (pugixml).
  pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
  add_library(pelko_pcre2 INTERFACE)
  target_link_libraries(pelko_pcre2 INTERFACE PkgConfig::PCRE2)
  pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
  add_library(pelko_pugixml INTERFACE)
  target_link_libraries(pelko_pugixml INTERFACE PkgConfig::PUGIXML)

  if(PELKO_TESTS)
    find_package(GTest REQUIRED)
    add_library(pelko_gtest_main INTERFACE)
    target_link_libraries(pelko_gtest_main INTERFACE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  endif()
endif()

if(PELKO_BENCH AND NOT WIN32)
  find_package(benchmark QUIET)
endif()
