# One GoogleTest executable per library area, each test registered with CTest.
if(QZ_TESTS)
    enable_testing()
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

# qz_add_tests(<name> LIBS <libs...> SOURCES <files...>)
function(qz_add_tests name)
    if(NOT QZ_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QZ_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
endfunction()
