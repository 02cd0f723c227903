# The device snapshot on a generated machine: both lists made and freed.
add_executable(devices_bench devices_bench.cpp)
set_target_properties(devices_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_include_directories(devices_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(devices_bench PRIVATE vantro_stress_machine vantro_sysfs_tree benchmark::benchmark ${CMAKE_DL_LIBS})
target_compile_definitions(devices_bench PRIVATE VANTRO_PROGRAM_DIR="${VANTRO_PROGRAM_DIR}")
add_dependencies(devices_bench tessal_winxp)
