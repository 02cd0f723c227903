add_executable(server_bench server_bench.cpp)
set_target_properties(server_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(server_bench PRIVATE vantro_driver_server vantro_common benchmark::benchmark)
target_compile_definitions(server_bench PRIVATE VANTRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
