# The HTTP agent's transfers against the curl command-line tool, side by side on
# the same loopback server (scripts/bench-http.sh runs it).
add_executable(http_transfer_bench
  http_transfer_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/http/loopback_server.cpp
  ${PROJECT_SOURCE_DIR}/tests/http/report_pipe.cpp)
set_target_properties(http_transfer_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_include_directories(http_transfer_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(http_transfer_bench PRIVATE orvex vantro_platform Threads::Threads)
