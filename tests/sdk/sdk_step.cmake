# The steps of the SDK tests that run at test time, against the installed
# tree rather than the build tree:
#   cmake -DSTEP=install  -DBUILD_DIR=... -DSDK=...  -P sdk_step.cmake
#   cmake -DSTEP=find_package -DSDK=... -DSOURCE_DIR=... -DWORK_DIR=...
#         -DTOOLCHAIN=... -DPORT=... -P sdk_step.cmake
#   cmake -DSTEP=other_width (as find_package, with the other width's TOOLCHAIN)
#   cmake -DSTEP=msvc -DSDK=... -DSOURCE_DIR=... -DWORK_DIR=... -DMACHINE=x86|x64
#         -DPORT=... -DCLANG=... -DLLD_LINK=... -DLLVM_DLLTOOL=... -P sdk_step.cmake
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        string(JOIN " " command ${ARGN})
        message(FATAL_ERROR "failed (${rc}): ${command}")
    endif()
endfunction()

if(STEP STREQUAL "install")
    # A fresh tree each run, so that nothing left over can hide a missing file.
    file(REMOVE_RECURSE ${SDK})
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${SDK})

elseif(STEP STREQUAL "find_package")
    # The consumer project configured and built as a user would.
    file(REMOVE_RECURSE ${WORK_DIR})
    run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}
        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${SDK}
        -DCMAKE_FIND_ROOT_PATH=${SDK} -DTORVIQ_SDK_PORT=${PORT} -DCMAKE_BUILD_TYPE=Release)
    run(${CMAKE_COMMAND} --build ${WORK_DIR})

elseif(STEP STREQUAL "other_width")
    # The consumer configured for the other pointer width must not accept
    # this tree.
    file(REMOVE_RECURSE ${WORK_DIR})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}
                -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${SDK}
                -DCMAKE_FIND_ROOT_PATH=${SDK} -DTORVIQ_SDK_PORT=${PORT}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc EQUAL 0 OR NOT "${err}" MATCHES "considered but not accepted")
        message(FATAL_ERROR "a consumer of the other width accepted the SDK:\n${out}${err}")
    endif()

elseif(STEP STREQUAL "msvc")
    # clang for the MSVC target, lld-link, the SDK's torviq_dll.lib and an
    # import library of the three kernel32 functions the program calls.
    file(REMOVE_RECURSE ${WORK_DIR})
    file(MAKE_DIRECTORY ${WORK_DIR})
    if(MACHINE STREQUAL "x86")
        set(target i686-pc-windows-msvc)
        set(dlltool_machine i386)
        set(kernel32 "ExitProcess@4\nGetStdHandle@4\nWriteFile@20\n")
        set(kill_at -k)
    else()
        set(target x86_64-pc-windows-msvc)
        set(dlltool_machine i386:x86-64)
        set(kernel32 "ExitProcess\nGetStdHandle\nWriteFile\n")
        set(kill_at)
    endif()
    file(WRITE ${WORK_DIR}/kernel32.def "LIBRARY \"KERNEL32.dll\"\nEXPORTS\n${kernel32}")
    run(${LLVM_DLLTOOL} -m ${dlltool_machine} ${kill_at} -d ${WORK_DIR}/kernel32.def
        -l ${WORK_DIR}/kernel32.lib)
    run(${CLANG} --target=${target} -ffreestanding -fno-builtin -O1 -Wall -Wextra -Werror
        -I${SDK}/include -I${SOURCE_DIR} -DTORVIQ_SDK_PORT=${PORT}
        -c ${SOURCE_DIR}/msvc_consumer.c -o ${WORK_DIR}/msvc_consumer.obj)
    run(${LLD_LINK} /nologo /machine:${MACHINE} /subsystem:console /entry:Start /nodefaultlib
        ${WORK_DIR}/msvc_consumer.obj ${SDK}/lib/torviq_dll.lib ${WORK_DIR}/kernel32.lib
        /out:${WORK_DIR}/msvc_consumer.exe)
    file(COPY ${SDK}/bin/torviq_dll.dll DESTINATION ${WORK_DIR})

else()
    message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
