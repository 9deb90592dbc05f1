# qv_library(<target> [DEPS <targets>...])
# Builds every .cpp of the calling folder except tests (*_test.cpp), fuzzers
# (*_fuzz.cpp) and the program's main into one static library, and every
# *_test.cpp into one test executable <target>_tests run by CTest.
# Files are globbed so that a new source file needs no CMake edit.
function(qv_library target)
  cmake_parse_arguments(QV "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources "")
  set(test_sources "")
  foreach(f IN LISTS all_sources)
    get_filename_component(n ${f} NAME)
    if(n MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${f})
    elseif(n MATCHES "_fuzz\\.cpp$" OR n STREQUAL "main.cpp" OR n MATCHES "^fake")
      # fuzzers, the program's main and test fakes are built elsewhere
    else()
      list(APPEND lib_sources ${f})
    endif()
  endforeach()
  if(lib_sources)
    add_library(${target} STATIC ${lib_sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${QV_DEPS} Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${QV_DEPS} Threads::Threads)
  endif()
  if(QV_TESTS AND test_sources)
    file(GLOB fake_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fake*.cpp)
    add_executable(${target}_tests ${test_sources} ${fake_sources})
    target_link_libraries(${target}_tests PRIVATE ${target} ${QV_TEST_DEPS} qv_test_support GTest::gtest GTest::gmock)
    gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      PROPERTIES ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# qv_fuzzer(<name> <source> [DEPS <targets>...] [SEEDS <dir>] [ARGS <libFuzzer flags>...])
# A libFuzzer target of a reader of outside files, built only in the fuzz
# build (QV_FUZZ, clang). CTest runs it for QV_FUZZ_SECONDS from a copy of its
# seed corpus, labelled "fuzz".
function(qv_fuzzer name source)
  if(NOT QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "SEEDS" "DEPS;ARGS" ${ARGN})
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  if(F_SEEDS)
    file(GLOB seeds ${F_SEEDS}/*)
    file(COPY ${seeds} DESTINATION ${corpus})
  endif()
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${QV_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
            -print_final_stats=1 ${F_ARGS} ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 900
    ENVIRONMENT "QV_ROOT=${CMAKE_CURRENT_BINARY_DIR}/${name}_root")
endfunction()
