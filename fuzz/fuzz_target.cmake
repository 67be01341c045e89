# qv_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>): the libFuzzer
# target fuzz_<name> and its CTest smoke fuzz_<name>_smoke, which runs a
# bounded number of inputs from the seed corpus in <name>/corpus.
include_guard(GLOBAL)
set(QV_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

set(QV_FUZZ_SMOKE_RUNS 5000 CACHE STRING "Inputs each fuzz smoke test runs beyond its seeds")
set(QV_FUZZ_SMOKE_SECONDS 20 CACHE STRING "Time limit of each fuzz smoke test")

function(qv_add_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS")
  set(target fuzz_${name})
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBS})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  if(QV_BUILD_TESTS)
    # New inputs go to the first folder, emptied before each run so that
    # the smoke stays the same size; the seeds in the source tree are only
    # read.
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/smoke-corpus)
    add_test(NAME ${target}_smoke_scratch
             COMMAND ${CMAKE_COMMAND} -DDIR=${scratch} -P ${QV_FUZZ_DIR}/fresh_dir.cmake)
    set_tests_properties(${target}_smoke_scratch PROPERTIES LABELS fuzz
                         FIXTURES_SETUP ${target}_scratch)
    add_test(NAME ${target}_smoke
             COMMAND ${target} -runs=${QV_FUZZ_SMOKE_RUNS}
                     -max_total_time=${QV_FUZZ_SMOKE_SECONDS} -timeout=10
                     -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ -print_final_stats=1
                     ${scratch} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    set_tests_properties(${target}_smoke PROPERTIES LABELS fuzz TIMEOUT 120
                         FIXTURES_REQUIRED ${target}_scratch)
  endif()
endfunction()
