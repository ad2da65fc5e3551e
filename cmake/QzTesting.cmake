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
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    set_property(GLOBAL APPEND PROPERTY QZ_TEST_BINARIES "$<TARGET_FILE:${name}>")
endfunction()

# Writes TestBinaries.txt in the build folder: every test executable, one a
# line, for scripts/test-binaries.sh, which runs each as one process.
function(qz_write_test_binary_list)
    if(NOT QZ_TESTS)
        return()
    endif()
    get_property(binaries GLOBAL PROPERTY QZ_TEST_BINARIES)
    list(JOIN binaries "\n" text)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/TestBinaries.txt CONTENT "${text}\n")
endfunction()
