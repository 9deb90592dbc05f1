qv_generator(gen_acid_library ${CMAKE_CURRENT_SOURCE_DIR}/gen_acid_library.cpp instruments/zevo/acid_step_table.cpp)
