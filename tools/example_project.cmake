# The example project examples/Demo: its generator, and a test that the
# committed files are what the generator writes and that loading and saving
# the committed project keeps every byte.
add_executable(make_example_project ${CMAKE_CURRENT_SOURCE_DIR}/make_example_project.cpp)
target_link_libraries(make_example_project PRIVATE qv_project)
if(QV_TESTS)
  add_test(NAME example_project_matches_committed
    COMMAND make_example_project --check ${PROJECT_SOURCE_DIR}/examples/Demo
            ${CMAKE_CURRENT_BINARY_DIR}/example_project_check)
endif()
