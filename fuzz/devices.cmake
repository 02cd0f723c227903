# The device database reader and the records made from what it read.
vantro_fuzzer(device_database_fuzz device_database_fuzz.cpp vantro_tessal_core)
