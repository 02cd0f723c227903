# The SMBIOS structure table reader.
vantro_fuzzer(smbios_table_fuzz smbios_table_fuzz.cpp vantro_kapsel_core)
