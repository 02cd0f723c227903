# The saved device detail document's parser.
vantro_fuzzer(device_detail_fuzz device_detail_fuzz.cpp vantro_velmor_core)
