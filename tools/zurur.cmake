qv_generator(gen_zurur ${CMAKE_CURRENT_SOURCE_DIR}/gen_zurur.cpp instruments/zurur/zurur_table.cpp)
