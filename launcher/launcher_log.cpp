/*
 * Defines LauncherLog through the common diagnostic-log macro, writing to Zembra.log.
 */
#include "launcher/launcher_log.h"

VANTRO_MODULE_DIAG_LOG(LauncherLog, u"Zembra.log")
