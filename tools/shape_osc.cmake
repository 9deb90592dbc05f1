qv_generator(gen_shape_osc ${CMAKE_CURRENT_SOURCE_DIR}/gen_shape_osc.cpp instruments/shape/shape_osc_table.cpp)
