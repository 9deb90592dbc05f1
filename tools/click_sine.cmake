qv_generator(gen_click_sine ${CMAKE_CURRENT_SOURCE_DIR}/gen_click_sine.cpp audio/click_sine_table.cpp)
