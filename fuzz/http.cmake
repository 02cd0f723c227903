# The agent's handling of server answers (status line, headers, body), fed
# through the loopback test server.
vantro_fuzzer(http_response_fuzz http_response_fuzz.cpp orvex vantro_platform)
target_sources(http_response_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests/http/loopback_server.cpp)
target_include_directories(http_response_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
