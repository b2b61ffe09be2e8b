# GoogleTest for the tests of this build, native or cross-built alike: built
# from the sources of Debian's googletest package with the build's own
# compiler (the cross build's tests need it built for Windows), and added
# once however many test folders include this file. Defines the targets
# gtest, gtest_main, gmock and gmock_main (also as GTest::...) and
# gtest_discover_tests().
set(TORVIQ_GOOGLETEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources (Debian package googletest)")
if(NOT TARGET gtest)
    if(NOT EXISTS ${TORVIQ_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
        message(FATAL_ERROR "GoogleTest sources not found in ${TORVIQ_GOOGLETEST_SOURCE_DIR}; "
                            "install the package googletest (scripts/bootstrap does)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${TORVIQ_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                     EXCLUDE_FROM_ALL)
endif()
include(GoogleTest)
