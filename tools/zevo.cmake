qv_generator(gen_zevo ${CMAKE_CURRENT_SOURCE_DIR}/gen_zevo.cpp instruments/zevo/zevo_table.cpp)
