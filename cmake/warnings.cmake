# Warnings and sanitizers apply to every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
# GCC 12 reports std::string copies as overlapping at -O3 (a known false positive of -Wrestrict).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-restrict)
endif()
if(PUMBLECRISP_WERROR)
  add_compile_options(-Werror)
endif()
if(PUMBLECRISP_SANITIZE)
  add_compile_options(-fsanitize=${PUMBLECRISP_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${PUMBLECRISP_SANITIZE})
endif()
# Every test executable carries the debug information of the whole player: compressed, the test
# builds take a fifth less disk.
add_link_options(-Wl,--compress-debug-sections=zlib)
# The fuzzers are steered by the coverage of the readers they call, not only of their own file.
if(PUMBLECRISP_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Adds a library built from every source file below the given directories but the excluded ones.
function(pumblecrisp_glob_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# Adds one GoogleTest executable from every test source in a directory, run by CTest.
function(pumblecrisp_test_dir name dir)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE PUMBLECRISP_TEST_DATA="${dir}/data" PUMBLECRISP_BINARY_DIR="${PROJECT_BINARY_DIR}")
  include(GoogleTest)
  # A value printed as bytes would put addresses into the test names: they change with every build.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 600)
endfunction()
