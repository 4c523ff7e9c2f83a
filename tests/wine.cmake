# The Windows build tested under Wine (CTest label wine).
#
# When the MinGW-w64 cross compiler and Wine are here, the test wine_build
# cross-builds makeproject.exe (statically linked, tests off) into windows/
# below this build folder, and the test wine_e2e, which needs it, runs
# wine_e2e_tests: makeproject.exe under Wine against the POSIX makeproject.
# The cross build is also a target of its own: makeproject_windows.
# Without them, or with MAKEPROJECT_WINE off, configuring says so, and every
# test run reports a test named after the reason as skipped.

set(wine_missing "")
if(DEFINED MAKEPROJECT_WINE AND NOT MAKEPROJECT_WINE)
  set(wine_missing "MAKEPROJECT_WINE is OFF")
  set(wine_skip_test wine_e2e_skipped_by_option)
else()
  find_program(MAKEPROJECT_MINGW_CXX x86_64-w64-mingw32-g++)
  # Debian keeps wine64 beside Wine's libraries, off the PATH: look there
  # too, below the wine command's prefix and the system's prefixes.
  find_program(MAKEPROJECT_WINE_COMMAND wine)
  set(wine_prefixes ${CMAKE_SYSTEM_PREFIX_PATH})
  if(MAKEPROJECT_WINE_COMMAND)
    get_filename_component(wine_bin "${MAKEPROJECT_WINE_COMMAND}" DIRECTORY)
    list(PREPEND wine_prefixes "${wine_bin}/..")
  endif()
  set(wine_hints "")
  foreach(prefix IN LISTS wine_prefixes)
    list(APPEND wine_hints "${prefix}/lib/wine" "${prefix}/lib64/wine")
  endforeach()
  find_program(MAKEPROJECT_WINE64 wine64 HINTS ${wine_hints})
  set(wineserver_hints "")
  if(MAKEPROJECT_WINE64)
    get_filename_component(wine64_bin "${MAKEPROJECT_WINE64}" DIRECTORY)
    list(APPEND wineserver_hints "${wine64_bin}")
  endif()
  find_program(MAKEPROJECT_WINESERVER NAMES wineserver64 wineserver HINTS ${wineserver_hints})
  if(NOT MAKEPROJECT_MINGW_CXX)
    set(wine_missing "no x86_64-w64-mingw32-g++ (Debian package g++-mingw-w64-x86-64)")
    set(wine_skip_test wine_e2e_skipped_no_mingw)
  elseif(NOT MAKEPROJECT_WINE64 OR NOT MAKEPROJECT_WINESERVER)
    set(wine_missing "no wine64 or wineserver (Debian package wine64)")
    set(wine_skip_test wine_e2e_skipped_no_wine64)
  endif()
endif()

if(wine_missing)
  message(STATUS "Wine suite skipped: ${wine_missing}")
  add_test(NAME ${wine_skip_test}
    COMMAND ${CMAKE_COMMAND} -E echo "Wine suite skipped: ${wine_missing}")
  set_tests_properties(${wine_skip_test} PROPERTIES
    LABELS wine
    SKIP_REGULAR_EXPRESSION "Wine suite skipped")
else()
  message(STATUS "Wine suite: ${MAKEPROJECT_MINGW_CXX}, ${MAKEPROJECT_WINE64}")
  set(windows_build ${CMAKE_BINARY_DIR}/windows)
  set(windows_binary ${windows_build}/makeproject.exe)
  cmake_host_system_information(RESULT windows_jobs QUERY NUMBER_OF_LOGICAL_CORES)
  add_custom_target(makeproject_windows
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${windows_build}
            -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
            -DCMAKE_BUILD_TYPE=Release -DMAKEPROJECT_TESTS=OFF -DMAKEPROJECT_WINE=OFF
    COMMAND ${CMAKE_COMMAND} --build ${windows_build} --parallel ${windows_jobs}
    COMMENT "Cross-building makeproject.exe with MinGW-w64"
    VERBATIM)

  add_executable(wine_e2e_tests wine_e2e_test.cc)
  # forkpty, for the run at a console: in libutil before glibc 2.34.
  target_link_libraries(wine_e2e_tests PRIVATE core test_support GTest::gtest_main util)
  target_compile_definitions(wine_e2e_tests PRIVATE
    MAKEPROJECT_VERSION="${PROJECT_VERSION}"
    MAKEPROJECT_WINDOWS_BINARY="${windows_binary}"
    MAKEPROJECT_WINE64="${MAKEPROJECT_WINE64}"
    MAKEPROJECT_WINESERVER="${MAKEPROJECT_WINESERVER}")
  add_dependencies(wine_e2e_tests makeproject)

  add_test(NAME wine_build
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target makeproject_windows)
  set_tests_properties(wine_build PROPERTIES
    LABELS wine
    FIXTURES_SETUP makeproject_exe
    TIMEOUT 300)
  # One process for all cases: the Wine prefix is made once per run.
  add_test(NAME wine_e2e COMMAND wine_e2e_tests)
  set_tests_properties(wine_e2e PROPERTIES
    LABELS wine
    FIXTURES_REQUIRED makeproject_exe
    TIMEOUT 600)
endif()
