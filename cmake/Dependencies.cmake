# Third-party libraries, all from Debian packages (see scripts/install-deps.sh). The Windows build
# finds the same libraries compiled for Windows in its own prefix (scripts/build-windows-deps.sh).

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

find_package(fmt REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
add_library(pelko_sodium INTERFACE)
target_link_libraries(pelko_sodium INTERFACE PkgConfig::SODIUM)

if(PELKO_TESTS)
  find_package(GTest REQUIRED)
  add_library(pelko_gtest_main INTERFACE)
  target_link_libraries(pelko_gtest_main INTERFACE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
endif()

if(PELKO_BENCH AND NOT WIN32)
  find_package(benchmark QUIET)
endif()
