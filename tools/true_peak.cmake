qv_generator(gen_true_peak ${CMAKE_CURRENT_SOURCE_DIR}/gen_true_peak.cpp mastering/true_peak_table.cpp)
