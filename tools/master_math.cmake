qv_generator(gen_master_math ${CMAKE_CURRENT_SOURCE_DIR}/gen_master_math.cpp mastering/master_math_table.cpp)
