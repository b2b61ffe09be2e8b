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

# The Win32 library's code on the stand-in: what the unit tests and the
# fuzzer link with their test double of the platform. The link factory and
# the clock, where the device meets its lines, are an object library of
# their own, linked by every program that wants the library's lines; the
# protocol tests link a scripted line with its own factory and clock
# instead.
set(TORVIQ_STANDIN_LINE_SOURCES ${TORVIQ_LINK_FACTORY_SOURCES} src/link/clock_win32.cpp)
set(TORVIQ_STANDIN_SOURCES ${TORVIQ_WIN32_SOURCES})
list(REMOVE_ITEM TORVIQ_STANDIN_SOURCES src/link/clock_win32.cpp)
# The network link's sockets are the machine's own POSIX ones here.
add_library(torviq_win32_on_standin STATIC ${TORVIQ_STANDIN_SOURCES} src/link/net_socket_posix.cpp)
target_include_directories(torviq_win32_on_standin
    PUBLIC ${TORVIQ_INCLUDE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_options(torviq_win32_on_standin PRIVATE
    ${TORVIQ_WARNINGS} $<$<BOOL:${TORVIQ_WERROR}>:-Werror>)
add_library(torviq_lines_on_standin OBJECT ${TORVIQ_STANDIN_LINE_SOURCES})
target_link_libraries(torviq_lines_on_standin PUBLIC torviq_win32_on_standin)
target_compile_options(torviq_lines_on_standin PRIVATE
    ${TORVIQ_WARNINGS} $<$<BOOL:${TORVIQ_WERROR}>:-Werror>)
