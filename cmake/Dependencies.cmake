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
  add_library(pelko_sodium INTERFACE)
  target_link_libraries(pelko_sodium INTERFACE PkgConfig::SODIUM)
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
