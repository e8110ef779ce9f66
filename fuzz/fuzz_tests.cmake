# A short fuzz run of every target as tests with the label "fuzz", when clang is here: the
# first test builds the targets with clang in a tree of their own, then each fuzzes for
# KORVANE_FUZZ_SECONDS from its seed corpus (fuzz/corpus/<target without _fuzz>, only read;
# new inputs go to the build tree, crashes too).
set(KORVANE_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs in the test run")
set(KORVANE_FUZZ_TARGETS grouplink_xml_fuzz registry_hive_fuzz subnet_list_fuzz
  sim_network_fuzz control_request_fuzz remote_protocol_fuzz)
set(fuzz_tree ${CMAKE_BINARY_DIR}/fuzz-build)

add_test(NAME fuzz_build COMMAND ${CMAKE_COMMAND}
  -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBINARY_DIR=${fuzz_tree}
  -DCLANG_CXX=${KORVANE_CLANG_CXX} -DCLANG_C=${KORVANE_CLANG_C}
  -DLAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
  -P ${CMAKE_CURRENT_LIST_DIR}/build_fuzz_targets.cmake)
set_tests_properties(fuzz_build PROPERTIES LABELS fuzz FIXTURES_SETUP fuzz_targets)

foreach(target ${KORVANE_FUZZ_TARGETS})
  string(REGEX REPLACE "_fuzz$" "" corpus ${target})
  set(found ${fuzz_tree}/fuzz-corpus/${corpus})
  file(MAKE_DIRECTORY ${found} ${fuzz_tree}/fuzz-crashes)
  add_test(NAME ${target} COMMAND ${fuzz_tree}/fuzz/${target}
    -max_total_time=${KORVANE_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix=${fuzz_tree}/fuzz-crashes/${target}-
    ${found} ${CMAKE_CURRENT_LIST_DIR}/corpus/${corpus})
  set_tests_properties(${target} PROPERTIES LABELS fuzz FIXTURES_REQUIRED fuzz_targets
    TIMEOUT 600)
endforeach()
