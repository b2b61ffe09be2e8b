# Tests of the cross-built DLL that run under Wine.
#
# Every test run makes one fresh Wine prefix in the build folder (ctest
# fixture "torviq_wine_prefix"); all Wine tests share it, and its wineserver
# is kept alive from the set-up to the clean-up so that each test starts in
# well under a second. The clean-up stops the wineserver and every Wine
# process of the prefix, and removes the prefix (set TORVIQ_KEEP_WINE_PREFIX=1
# in the environment of ctest to keep it for a look afterwards).
#
# Test executables are built into one folder together with a copy of
# torviq_dll.dll, so that they find the DLL beside them.

find_program(TORVIQ_WINE wine REQUIRED)
find_program(TORVIQ_WINESERVER wineserver REQUIRED)

set(TORVIQ_HOST_BIN_DIR "" CACHE PATH
    "Folder of the native programs (build/native/bin) that Wine tests start beside them")

set(TORVIQ_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(TORVIQ_WINE_TEST_DIR ${CMAKE_BINARY_DIR}/wine-tests)
set(TORVIQ_WINE_SCRIPTS ${CMAKE_SOURCE_DIR}/tests/wine/scripts)
# Headless and quiet: no display, no Mono or Gecko installers, only the
# messages that explain a failed module load.
set(TORVIQ_WINE_ENVIRONMENT
    WINEPREFIX=${TORVIQ_WINE_PREFIX}
    WINEDEBUG=-all,err+module
    WINEDLLOVERRIDES=mscoree,mshtml=
    DISPLAY=
    WINE=${TORVIQ_WINE}
    WINESERVER=${TORVIQ_WINESERVER})

# GoogleTest built for Windows with the posix thread model of the toolchain.
include(${CMAKE_CURRENT_LIST_DIR}/TorviqGoogleTest.cmake)

# The DLL beside the test executables.
add_custom_command(
    OUTPUT ${TORVIQ_WINE_TEST_DIR}/torviq_dll.dll
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVIQ_WINE_TEST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:torviq_dll>
            ${TORVIQ_WINE_TEST_DIR}/torviq_dll.dll
    DEPENDS torviq_dll
    COMMENT "Copying torviq_dll.dll beside the Wine tests")
add_custom_target(torviq_wine_test_dll ALL DEPENDS ${TORVIQ_WINE_TEST_DIR}/torviq_dll.dll)

add_test(NAME wine_prefix_setup
         COMMAND sh ${TORVIQ_WINE_SCRIPTS}/wine_prefix.sh start ${TORVIQ_WINE_PREFIX})
add_test(NAME wine_prefix_cleanup
         COMMAND sh ${TORVIQ_WINE_SCRIPTS}/wine_prefix.sh stop ${TORVIQ_WINE_PREFIX})
set_tests_properties(wine_prefix_setup PROPERTIES
    FIXTURES_SETUP torviq_wine_prefix
    ENVIRONMENT "${TORVIQ_WINE_ENVIRONMENT}"
    TIMEOUT 120)
set_tests_properties(wine_prefix_cleanup PROPERTIES
    FIXTURES_CLEANUP torviq_wine_prefix
    ENVIRONMENT "${TORVIQ_WINE_ENVIRONMENT}"
    TIMEOUT 60)

# torviq_wine_executable(<target> <source>...)
#
# Adds a cross-built Windows executable meant to run under Wine: linked
# statically (it needs no DLL of the compiler's), with -Wall -Wextra, and
# written into the folder that holds the copy of torviq_dll.dll. Link what
# else it needs yourself, e.g. torviq_dll_import (the DLL through its import
# library) and gtest_main.
function(torviq_wine_executable target)
    add_executable(${target} ${ARGN})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TORVIQ_WINE_TEST_DIR})
    target_compile_options(${target} PRIVATE ${TORVIQ_WARNINGS})
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    add_dependencies(${target} torviq_wine_test_dll)
endfunction()

# torviq_add_wine_test(<name>
#     TARGET <target>                 executable target to run under wine
#     [ARGS <arg>...]                 its command-line arguments
#     [COM_PORTS <n>...]              COM port numbers the test uses
#     [HOST_PROGRAM <program>         native program started first
#      [HOST_ARGS <arg>...]           its arguments
#      [HOST_READY <path>...]]        paths that exist once it is ready
#     [TIMEOUT <seconds>])            default 120
#
# Adds ctest test <name>: `wine <target>.exe <ARGS>` in the shared prefix
# (its path is ${TORVIQ_WINE_PREFIX}, also in the environment as WINEPREFIX),
# run from the folder of the executables. The test passes when the program
# exits with 0.
#
# COM_PORTS names the ports the test publishes or opens. Two tests that name
# the same port never run at the same time; still, give each test ports of
# its own, and give registry values the test writes names of its own. A
# test that writes values under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM also
# takes the RESOURCE_LOCK torviq_wine_serialcomm, because the port-list
# test compares the DLL's listing with the whole key.
#
# HOST_PROGRAM is a native Linux program, e.g. the module simulator or a
# pseudo-terminal owner that publishes COM port N as the symlink
# ${TORVIQ_WINE_PREFIX}/dosdevices/comN. A bare name is looked up in
# TORVIQ_HOST_BIN_DIR; without that folder the test is left out with a
# warning. The program is started with HOST_ARGS (and WINEPREFIX in its
# environment); the Windows program starts once every HOST_READY path exists
# (by default the dosdevices links of COM_PORTS; stale symlinks and files at
# these paths are removed before the start). Afterwards the host program gets
# SIGTERM and must exit with 0; any other exit fails the test. A host
# program that exits before it is ready fails the test as well.
function(torviq_add_wine_test name)
    cmake_parse_arguments(PARSE_ARGV 1 WT "" "TARGET;HOST_PROGRAM;TIMEOUT"
                          "ARGS;COM_PORTS;HOST_ARGS;HOST_READY")
    if(NOT WT_TARGET)
        message(FATAL_ERROR "torviq_add_wine_test(${name}): TARGET is required")
    endif()
    if(NOT WT_TIMEOUT)
        set(WT_TIMEOUT 120)
    endif()
    set(command ${TORVIQ_WINE} $<TARGET_FILE:${WT_TARGET}> ${WT_ARGS})

    if(WT_HOST_PROGRAM)
        set(host ${WT_HOST_PROGRAM})
        if(NOT IS_ABSOLUTE ${host})
            if(NOT TORVIQ_HOST_BIN_DIR)
                message(WARNING "Wine test ${name} left out: it needs the native program "
                                "${host}; set TORVIQ_HOST_BIN_DIR to build/native/bin")
                return()
            endif()
            set(host ${TORVIQ_HOST_BIN_DIR}/${host})
        endif()
        set(ready ${WT_HOST_READY})
        if(NOT ready)
            foreach(port IN LISTS WT_COM_PORTS)
                list(APPEND ready ${TORVIQ_WINE_PREFIX}/dosdevices/com${port})
            endforeach()
        endif()
        set(ready_options)
        foreach(path IN LISTS ready)
            list(APPEND ready_options --ready ${path})
        endforeach()
        # The launcher bounds the Windows program itself, so that it can
        # still stop the host program before ctest's own time-out strikes.
        math(EXPR run_limit "${WT_TIMEOUT} - 15")
        set(command bash ${PROJECT_SOURCE_DIR}/tests/common/run_with_host.sh ${ready_options}
                    --run-limit ${run_limit} -- ${host} ${WT_HOST_ARGS} -- ${command})
    endif()

    add_test(NAME ${name} COMMAND ${command} WORKING_DIRECTORY ${TORVIQ_WINE_TEST_DIR})
    set_tests_properties(${name} PROPERTIES
        FIXTURES_REQUIRED torviq_wine_prefix
        ENVIRONMENT "${TORVIQ_WINE_ENVIRONMENT}"
        TIMEOUT ${WT_TIMEOUT})
    foreach(port IN LISTS WT_COM_PORTS)
        set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK torviq_wine_com${port})
    endforeach()
endfunction()
