# The device detail report from C++, against the same call from page script
# (scripts/bench-pages.sh runs both on the stress machine).
add_executable(control_bench control_bench.cpp)
set_target_properties(control_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_include_directories(control_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(control_bench PRIVATE velmor)
