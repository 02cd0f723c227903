# The kernel's report documents on a generated machine of 4096 devices with
# server data for every device, beside pugixml alone building and saving a
# tree of the same size.
add_executable(kernel_reports_bench kernel_reports_bench.cpp)
set_target_properties(kernel_reports_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_include_directories(kernel_reports_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kernel_reports_bench PRIVATE vantro_velmor_core vantro_stress_machine benchmark::benchmark)
target_compile_definitions(kernel_reports_bench PRIVATE VANTRO_PROGRAM_DIR="${VANTRO_PROGRAM_DIR}")
add_dependencies(kernel_reports_bench tessal_winxp)
