# The library's sources built natively against the Win32 stand-in. The
# platform functions are left undefined here: the test double supplies them.
# Native programs (the simulator, test tools) land in one folder, which the
# cross build is given as TORVIQ_HOST_BIN_DIR.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# A command that the tests against the module simulator start their test
# program with (scripts/memcheck gives valgrind); none by default.
set(TORVIQ_SIMULATED_TEST_LAUNCHER "" CACHE STRING
    "Launcher list for the test programs run against the simulator")

option(TORVIQ_SANITIZE "Build native code with AddressSanitizer and UBSan" ON)
if(TORVIQ_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()

add_library(torviq_core STATIC ${TORVIQ_LIBRARY_SOURCES})
target_include_directories(torviq_core
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/src)
# Warnings in the library's own sources fail the build when asked
# (scripts/static-analysis does).
option(TORVIQ_WERROR "Treat compiler warnings in src/ as errors" OFF)
target_compile_options(torviq_core PRIVATE ${TORVIQ_WARNINGS} $<$<BOOL:${TORVIQ_WERROR}>:-Werror>)
