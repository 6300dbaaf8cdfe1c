# Helpers that give every first-party target the same settings.

# Warnings fail our CI's build, not a user's: a newer or older compiler may
# warn where ours does not (GCC 12 at -O3 even inside the standard library).
option(CORVANE_WERROR "Treat compiler warnings as errors (CI turns this on)" OFF)
set(CORVANE_WARNING_FLAGS -Wall -Wextra)
if(CORVANE_WERROR)
  list(APPEND CORVANE_WARNING_FLAGS -Werror)
endif()

function(corvane_warnings target)
  target_compile_options(${target} PRIVATE ${CORVANE_WARNING_FLAGS})
endfunction()

# corvane_library(<name> <dir> [DEPS <targets>...])
# One static library made of the C/C++ sources directly inside <dir>.
# Sources are globbed so that new files join the library without editing this.
function(corvane_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(NOT srcs)
    # A folder without sources yet still provides an (empty) target so that
    # dependants can name it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  corvane_warnings(${name})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# corvane_test(<name> <dir> [DEPS <targets>...])
# One GoogleTest executable made of the sources in <dir>, registered with CTest.
function(corvane_test name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  corvane_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES ${ARG_PROPERTIES})
endfunction()

# corvane_benchmark(<name> <source> [DEPS <targets>...])
# A Google Benchmark executable; built with the project, run by hand.
function(corvane_benchmark name src)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT CORVANE_BUILD_BENCHMARKS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${src})
  corvane_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()
