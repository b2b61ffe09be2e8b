# Makes the MinGW import library of torviq_dll.dll from two caller-side .def
# files: one run of dlltool cannot give plain import names to some exports
# and decorated ones to others, so the two parts are made apart and joined
# into one archive.
#   cmake -DDLLTOOL=... -DAR=... -DPLAIN_DEF=... -DDECORATED_DEF=... -DOUTPUT=... -P
get_filename_component(work_dir ${OUTPUT} DIRECTORY)
# dlltool names its symbols after the -l argument, so it runs in work_dir
# with bare file names.
set(plain torviq_dll_plain.a)
set(decorated torviq_dll_decorated.a)

execute_process(COMMAND ${DLLTOOL} -k -d ${PLAIN_DEF} -l ${plain}
                WORKING_DIRECTORY ${work_dir} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dlltool failed for ${PLAIN_DEF}")
endif()
execute_process(COMMAND ${DLLTOOL} --add-stdcall-underscore -d ${DECORATED_DEF} -l ${decorated}
                WORKING_DIRECTORY ${work_dir} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dlltool failed for ${DECORATED_DEF}")
endif()

file(REMOVE ${OUTPUT})
file(WRITE ${work_dir}/join_import_library.mri
     "create ${OUTPUT}\naddlib ${plain}\naddlib ${decorated}\nsave\nend\n")
execute_process(COMMAND ${AR} -M INPUT_FILE ${work_dir}/join_import_library.mri
                WORKING_DIRECTORY ${work_dir} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "joining the import library failed")
endif()
