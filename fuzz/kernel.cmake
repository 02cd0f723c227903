# The saved device detail document's parser.
vantro_fuzzer(device_detail_fuzz device_detail_fuzz.cpp vantro_velmor_core)
# The server's answers to the device list upload, the device list query and the single-device query.
vantro_fuzzer(kernel_requests_fuzz kernel_requests_fuzz.cpp vantro_velmor_core)
