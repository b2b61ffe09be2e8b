# torviq_sim_model: the simulated modules' frames and values, with no
# terminal code. The simulator is built on it, and the tests that predict
# what the simulator answers link it, in the native and the cross build.
add_library(torviq_sim_model STATIC
    ${PROJECT_SOURCE_DIR}/sim/frame.cpp
    ${PROJECT_SOURCE_DIR}/sim/module_model.cpp)
target_include_directories(torviq_sim_model PUBLIC ${PROJECT_SOURCE_DIR}/sim)
target_compile_options(torviq_sim_model PRIVATE ${TORVIQ_WARNINGS})
