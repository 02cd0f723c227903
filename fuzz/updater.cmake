# The update configuration "mdconf.xml" (update client and installer hooks
# readers and writers) and the server update document "halcor.xml".
vantro_fuzzer(local_config_fuzz local_config_fuzz.cpp vantro_hooks_core vantro_updater)
vantro_fuzzer(server_document_fuzz server_document_fuzz.cpp vantro_updater)
