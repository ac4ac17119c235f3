# Shared build settings and test helpers for both targets.

if(WIN32)
  # Static C/C++ runtime and winpthread: every DLL/EXE imports only system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()

if(TARNEL_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings for our own targets only (third-party code keeps its defaults).
# Project code only (third-party targets never call this). With TARNEL_WERROR
# set in the environment at configure time (CI does), a warning fails the build.
function(tarnel_warnings target)
  # -Wrestrict: GCC 12 reports false overlaps inside std::string.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-restrict)
  if("$ENV{TARNEL_WERROR}")
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Wine environment shared by every Windows test. One prefix per build tree; the
# wine_prefix fixture keeps the wineserver up for the whole ctest run.
set(TARNEL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(TARNEL_WINE_ENV
  "WINEPREFIX=${TARNEL_WINEPREFIX}"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "TARNEL_TEST_DATA=${CMAKE_BINARY_DIR}")

if(WIN32)
  # Wine starts every program elevated, as an administrator. The tests start
  # their programs as the ordinary user behind that administrator, as a user
  # signed in to Windows starts the programs they type in; a case about
  # elevation starts elevated itself (tarnel_add_test's ELEVATED).
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 TARNEL_WINE)
  set(TARNEL_RUN_AS_USER "${CMAKE_BINARY_DIR}/bin/run_as_user.exe")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNEL_WINE} ${TARNEL_RUN_AS_USER})

  add_test(NAME wine_prefix_up
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-prefix up "${TARNEL_WINEPREFIX}")
  set_tests_properties(wine_prefix_up PROPERTIES FIXTURES_SETUP wine_prefix)
  add_test(NAME wine_prefix_down
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-prefix down "${TARNEL_WINEPREFIX}")
  set_tests_properties(wine_prefix_down PROPERTIES FIXTURES_CLEANUP wine_prefix)
endif()

# tarnel_add_test(<name> SOURCES ... LIBS ... [ENV k=v ...] [LABELS ...]
#                 [ELEVATED <gtest filter>])
# Builds a GoogleTest executable and registers it as one ctest test. On the
# Windows target it runs under Wine (through CMAKE_CROSSCOMPILING_EMULATOR) as
# the ordinary user, inside the wine_prefix fixture; the cases the ELEVATED
# filter selects run apart, elevated, as the test <name>_elevated (all of
# them, as <name> itself, with the filter "*").
function(tarnel_add_test name)
  cmake_parse_arguments(T "" "ELEVATED" "SOURCES;LIBS;ENV;LABELS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  tarnel_warnings(${name})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set(tests ${name})
  if(WIN32 AND T_ELEVATED STREQUAL "*")
    add_test(NAME ${name} COMMAND ${TARNEL_WINE} $<TARGET_FILE:${name}>)
  elseif(WIN32 AND T_ELEVATED)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${T_ELEVATED})
    add_test(NAME ${name}_elevated COMMAND ${TARNEL_WINE} $<TARGET_FILE:${name}> --gtest_filter=${T_ELEVATED})
    list(APPEND tests ${name}_elevated)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set(env "TARNEL_TEST_DATA=${CMAKE_BINARY_DIR}" "TARNEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENV})
  if(WIN32)
    add_dependencies(${name} run_as_user)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/win)
    list(APPEND env ${TARNEL_WINE_ENV})
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine_prefix)
  endif()
  set_tests_properties(${tests} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
  if(T_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
