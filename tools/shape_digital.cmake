qv_generator(gen_shape_digital ${CMAKE_CURRENT_SOURCE_DIR}/gen_shape_digital.cpp instruments/shape/shape_digital_table.cpp)
