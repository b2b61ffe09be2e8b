# The command-line tool and the simulator installed with the library on
# Linux (component tools), each with a manual page that help2man makes from
# its --help at build time (target torviq_man_pages, part of ALL).
install(TARGETS torviq torviq-sim RUNTIME DESTINATION bin COMPONENT tools)

find_program(TORVIQ_HELP2MAN help2man)
if(NOT TORVIQ_HELP2MAN)
    message(WARNING "help2man not found (Debian package help2man): "
                    "torviq and torviq-sim are installed without manual pages")
    return()
endif()

set(TORVIQ_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
# torviq_man_page(<target> <summary> <hand-written sections>)
function(torviq_man_page target summary sections)
    set(page ${TORVIQ_MAN_DIR}/${target}.1)
    add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVIQ_MAN_DIR}
        COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/man_page.sh ${page} ${TORVIQ_RELEASE_VERSION}
                ${summary} $<TARGET_FILE:${target}> ${sections}
        COMMAND gzip -9nf ${page}
        DEPENDS ${target} ${sections} ${PROJECT_SOURCE_DIR}/cmake/man_page.sh
        COMMENT "Writing the manual page ${target}.1 with help2man"
        VERBATIM)
    set_property(GLOBAL APPEND PROPERTY TORVIQ_MAN_PAGES ${page}.gz)
endfunction()

torviq_man_page(torviq "find, read and set data-acquisition modules on a serial line"
                ${PROJECT_SOURCE_DIR}/tools/cli/torviq.h2m)
torviq_man_page(torviq-sim "simulate the data-acquisition modules of a serial line"
                ${PROJECT_SOURCE_DIR}/sim/torviq-sim.h2m)
get_property(man_pages GLOBAL PROPERTY TORVIQ_MAN_PAGES)
add_custom_target(torviq_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION share/man/man1 COMPONENT tools)
