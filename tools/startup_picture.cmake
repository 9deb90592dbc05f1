qv_generator(gen_startup_picture ${CMAKE_CURRENT_SOURCE_DIR}/gen_startup_picture.cpp core/startup_picture_table.cpp)
