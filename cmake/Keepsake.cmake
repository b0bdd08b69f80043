# Helpers shared by every module's CMakeLists.txt.

# keepsake_platform_module(NAME SOURCES ... DEPS ...)
#   Defines the static library platform_NAME with include/ as its public include folder.
function(keepsake_platform_module name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(platform_${name} STATIC ${ARG_SOURCES})
    target_include_directories(platform_${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(platform_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# keepsake_test(NAME SOURCES ... DEPS ...)
#   One GoogleTest executable, registered with CTest test by test. Its sources are compiled eight to a
#   translation unit: GoogleTest's and the JSON library's templates are then parsed and instantiated once per eight
#   files instead of once per file, which halves a cold build of the suite.
function(keepsake_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} keepsake_testmain GTest::gtest GTest::gmock)
    if(TARGET platform_cloud AND ARG_DEPS MATCHES "keepsake_app|platform_cloud")
        target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/QuickPasswordHashes.cpp")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "KEEPSAKE_RESOURCES=${KEEPSAKE_RESOURCE_DIR}")
endfunction()

# keepsake_bench(NAME SOURCES ... DEPS ...)
function(keepsake_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
