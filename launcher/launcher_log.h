// The launcher's diagnostic log, "Zembra.log" (on only when the machine's
// debug switch is set).
#pragma once

#include "common/diag_log.h"

common::CDiagLog& LauncherLog();
