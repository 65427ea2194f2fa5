# Shared helpers for the project's CMake files.

# Test data from other projects, kept in the checkout with its licences (tests/data/README.md).
set(QEL_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/tests/data")
# Data-only npm packages installed by scripts/setup.sh.
set(QEL_NODE_MODULES_DIR "${CMAKE_SOURCE_DIR}/node_modules")

# qel_test(NAME SOURCES... LIBS ...): a GoogleTest executable registered with ctest.
function(qel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QEL_TESTDATA_DIR="${QEL_TESTDATA_DIR}"
    QEL_NODE_MODULES_DIR="${QEL_NODE_MODULES_DIR}"
    QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # NO_PRETTY_VALUES: test names are the cases' own names, never dumps of their bytes.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# qel_bench(NAME SOURCES... LIBS ...): a Google Benchmark executable (not run by ctest).
function(qel_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE
    QEL_TESTDATA_DIR="${QEL_TESTDATA_DIR}"
    QEL_NODE_MODULES_DIR="${QEL_NODE_MODULES_DIR}"
    QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# qel_embed_folders(TARGET NAME...): builds every file of each named folder of the source tree
# (such as starters) into TARGET, compressed; the program reads them back with
# qel::embedded::files("NAME"). One call per target: all folders go into one generated source.
add_executable(embed_folders ${CMAKE_CURRENT_LIST_DIR}/embed_folders.cpp)
target_link_libraries(embed_folders PRIVATE ZLIB::ZLIB)

function(qel_embed_folders target)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_folders.cpp)
  set(arguments)
  set(inputs)
  foreach(name ${ARGN})
    list(APPEND arguments ${name}=${CMAKE_SOURCE_DIR}/${name})
    file(GLOB_RECURSE folder_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${CMAKE_SOURCE_DIR}/${name}/*)
    list(APPEND inputs ${folder_files})
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND embed_folders ${output} ${arguments}
    DEPENDS embed_folders ${inputs}
    COMMENT "Packing the built-in folders: ${ARGN}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
