# The export table of torviq_dll.dll, read from src/api/export_table.txt.
# Every file that lists the exports is made from it, so that adding or
# changing an export edits one line of the table.
#
# After include(), one entry per export in ordinal order:
#   TORVIQ_EXPORT_ORDINALS   1, 2, ... N
#   TORVIQ_EXPORT_NAMES      the names the header declares (the symbols of a
#                            build without decoration, e.g. for a version script)
#   TORVIQ_EXPORT_ARGUMENTS  how many 32-bit arguments each takes
#   TORVIQ_EXPORT_DECORATED  ON where the DLL exports only _name@bytes
#   TORVIQ_EXPORT_FUNCTIONS  the C function behind each
#   TORVIQ_EXPORTED_NAMES    the names in the DLL's export directory
# and TORVIQ_EXPORT_TABLE, the path of the table.
#
# torviq_write_export_defs(<folder> <32|64>) writes into <folder>:
#   torviq_dll.def                 the DLL's exports, names and ordinals
#   torviq_dll_imports.def         the callers' view, for dlltool; in the
#                                  32-bit build only the plain names (-k)
#   torviq_dll_poweron_imports.def 32-bit build: the decorated names
#                                  (--add-stdcall-underscore)
#   torviq_dll_msvc_poweron.def    the decorated names, for lld-link
#   torviq_dll_sdk.def             the SDK's lib/torviq_dll.def
# torviq_write_expected_exports(<template> <output>) fills
# @TORVIQ_EXPECTED_EXPORTS@ of a C++ header with {ordinal, "exported name",
# arguments, "function"} initialisers.
# A file is rewritten only when its text changes, and editing the table
# makes the next build configure again.

get_filename_component(TORVIQ_EXPORT_TABLE ${CMAKE_CURRENT_LIST_DIR}/../src/api/export_table.txt
                       ABSOLUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TORVIQ_EXPORT_TABLE})

function(torviq_read_export_table)
    set(ordinals)
    set(names)
    set(arguments)
    set(decorated)
    set(functions)
    set(exported)
    set(next_ordinal 1)
    file(STRINGS ${TORVIQ_EXPORT_TABLE} lines)
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*(#|$)")
            continue()
        endif()
        set(identifier "[A-Za-z_][A-Za-z0-9_]*")
        if(NOT line MATCHES "^([0-9]+)[ \t]+(${identifier})[ \t]+([0-9]+)[ \t]+(plain|decorated)([ \t]+(${identifier}))?[ \t]*$")
            message(FATAL_ERROR "${TORVIQ_EXPORT_TABLE}: cannot read the line \"${line}\"")
        endif()
        if(NOT CMAKE_MATCH_1 EQUAL next_ordinal)
            message(FATAL_ERROR "${TORVIQ_EXPORT_TABLE}: ${CMAKE_MATCH_2} has ordinal "
                                "${CMAKE_MATCH_1} where ${next_ordinal} comes next")
        endif()
        math(EXPR next_ordinal "${next_ordinal} + 1")
        list(APPEND ordinals ${CMAKE_MATCH_1})
        list(APPEND names ${CMAKE_MATCH_2})
        list(APPEND arguments ${CMAKE_MATCH_3})
        if(CMAKE_MATCH_6)
            list(APPEND functions ${CMAKE_MATCH_6})
        else()
            list(APPEND functions ${CMAKE_MATCH_2})
        endif()
        if(CMAKE_MATCH_4 STREQUAL "decorated")
            math(EXPR bytes "${CMAKE_MATCH_3} * 4")
            list(APPEND decorated ON)
            list(APPEND exported _${CMAKE_MATCH_2}@${bytes})
        else()
            list(APPEND decorated OFF)
            list(APPEND exported ${CMAKE_MATCH_2})
        endif()
    endforeach()
    if(NOT ordinals)
        message(FATAL_ERROR "${TORVIQ_EXPORT_TABLE} lists no export")
    endif()
    set(TORVIQ_EXPORT_ORDINALS ${ordinals} PARENT_SCOPE)
    set(TORVIQ_EXPORT_NAMES ${names} PARENT_SCOPE)
    set(TORVIQ_EXPORT_ARGUMENTS ${arguments} PARENT_SCOPE)
    set(TORVIQ_EXPORT_DECORATED ${decorated} PARENT_SCOPE)
    set(TORVIQ_EXPORT_FUNCTIONS ${functions} PARENT_SCOPE)
    set(TORVIQ_EXPORTED_NAMES ${exported} PARENT_SCOPE)
endfunction()
torviq_read_export_table()

# Sets name, arguments, bytes, is_decorated, function and exported to the
# entry of the table with this ordinal.
macro(torviq_export_entry ordinal)
    math(EXPR _torviq_index "${ordinal} - 1")
    list(GET TORVIQ_EXPORT_NAMES ${_torviq_index} name)
    list(GET TORVIQ_EXPORT_ARGUMENTS ${_torviq_index} arguments)
    list(GET TORVIQ_EXPORT_DECORATED ${_torviq_index} is_decorated)
    list(GET TORVIQ_EXPORT_FUNCTIONS ${_torviq_index} function)
    list(GET TORVIQ_EXPORTED_NAMES ${_torviq_index} exported)
    math(EXPR bytes "${arguments} * 4")
endmacro()

# Writes <text> to <path> unless the file already holds it, so that
# nothing that depends on the file is rebuilt for nothing.
function(torviq_write_if_changed path text)
    file(WRITE ${path}.new "${text}")
    configure_file(${path}.new ${path} COPYONLY)
    file(REMOVE ${path}.new)
endfunction()

function(torviq_write_export_defs folder bits)
    if(NOT bits MATCHES "^(32|64)$")
        message(FATAL_ERROR "torviq_write_export_defs: width ${bits}, not 32 or 64")
    endif()
    set(head "LIBRARY \"torviq_dll.dll\"\nEXPORTS\n")
    set(made "; Made by the build from src/api/export_table.txt.\n")
    set(dll "")
    set(plain_imports "")
    set(decorated_imports "")
    set(decorated_exports "")
    set(sdk "")
    foreach(ordinal IN LISTS TORVIQ_EXPORT_ORDINALS)
        torviq_export_entry(${ordinal})
        string(APPEND sdk "    ${exported} @${ordinal}\n")
        # The right side of an entry of the DLL's .def is the function's
        # symbol: stdcall-decorated in the 32-bit build, plain in the 64-bit.
        if(bits EQUAL 32)
            set(symbol ${function}@${bytes})
        else()
            set(symbol ${function})
        endif()
        if(symbol STREQUAL exported)
            string(APPEND dll "    ${exported} @${ordinal}\n")
        else()
            string(APPEND dll "    ${exported} = ${symbol} @${ordinal}\n")
        endif()
        if(is_decorated)
            string(APPEND decorated_exports "    ${exported} @${ordinal}\n")
            if(bits EQUAL 32)
                string(APPEND decorated_imports "    ${name}@${bytes} @${ordinal}\n")
            else()
                string(APPEND plain_imports "    ${name} @${ordinal} == ${exported}\n")
            endif()
        elseif(bits EQUAL 32)
            string(APPEND plain_imports "    ${name}@${bytes} @${ordinal}\n")
        else()
            string(APPEND plain_imports "    ${name} @${ordinal}\n")
        endif()
    endforeach()

    file(MAKE_DIRECTORY ${folder})
    torviq_write_if_changed(${folder}/torviq_dll.def "${made}${head}${dll}")
    if(bits EQUAL 32)
        torviq_write_if_changed(${folder}/torviq_dll_imports.def
            "${made}; The plain-named exports as __stdcall callers link them. dlltool -k strips\n; the decoration from the name looked up in the DLL.\n${head}${plain_imports}")
        torviq_write_if_changed(${folder}/torviq_dll_poweron_imports.def
            "${made}; The exports whose names in the DLL keep their decoration.\n; dlltool --add-stdcall-underscore looks them up as _Name@N.\n${head}${decorated_imports}")
    else()
        torviq_write_if_changed(${folder}/torviq_dll_imports.def
            "${made}; The 64-bit DLL as callers link it: the header's names, each imported under\n; its name in the DLL (the decorated ones under their decorated names).\n${head}${plain_imports}")
    endif()
    torviq_write_if_changed(${folder}/torviq_dll_msvc_poweron.def
        "${made}; The exports under decorated names, for lld-link.\n${head}${decorated_exports}")
    torviq_write_if_changed(${folder}/torviq_dll_sdk.def
        "; torviq_dll.dll as its export table has it, the same in the 32-bit and the\n; 64-bit DLL: every name with its ordinal. A name of the form _Name@N is\n; exported only so decorated; the others are the header's function names.\n; The import libraries beside this file were made from the same table:\n; torviq_dll.lib for MSVC-style linkers, libtorviq_dll.dll.a for MinGW.\n${head}${sdk}")
endfunction()

function(torviq_write_expected_exports template output)
    set(TORVIQ_EXPECTED_EXPORTS "")
    foreach(ordinal IN LISTS TORVIQ_EXPORT_ORDINALS)
        torviq_export_entry(${ordinal})
        string(APPEND TORVIQ_EXPECTED_EXPORTS
               "    {${ordinal}, \"${exported}\", ${arguments}, \"${function}\"},\n")
    endforeach()
    configure_file(${template} ${output} @ONLY)
endfunction()
