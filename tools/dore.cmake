qv_generator(gen_dore ${CMAKE_CURRENT_SOURCE_DIR}/gen_dore.cpp instruments/dore/dore_table.cpp)
