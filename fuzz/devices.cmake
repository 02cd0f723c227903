# The device database reader and the records made from what it read.
vantro_fuzzer(device_database_fuzz device_database_fuzz.cpp vantro_tessal_core)
# What the live device source reads from sysfs, /proc and the hardware ID databases.
vantro_fuzzer(sysfs_attributes_fuzz sysfs_attributes_fuzz.cpp vantro_device_database)
