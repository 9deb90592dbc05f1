qv_generator(gen_rhythm ${CMAKE_CURRENT_SOURCE_DIR}/gen_rhythm.cpp instruments/rhythm/rhythm_table.cpp)
