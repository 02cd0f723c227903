add_executable(server_bench server_bench.cpp)
set_target_properties(server_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(server_bench PRIVATE vantro_driver_server vantro_common benchmark::benchmark)
target_compile_definitions(server_bench PRIVATE VANTRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# A plain program (no Google Benchmark): the server program under a crowd of
# slow clients, run by scripts/bench-server-load.sh.
add_executable(server_load server_load.cpp)
set_target_properties(server_load PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(server_load PRIVATE vantro_common Threads::Threads)
