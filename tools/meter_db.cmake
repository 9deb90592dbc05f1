qv_generator(gen_meter_db ${CMAKE_CURRENT_SOURCE_DIR}/gen_meter_db.cpp ui/meter_db_table.cpp)
