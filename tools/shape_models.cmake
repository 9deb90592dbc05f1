qv_generator(gen_shape_models ${CMAKE_CURRENT_SOURCE_DIR}/gen_shape_models.cpp instruments/shape/shape_models_table.cpp)
