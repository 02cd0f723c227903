// The upload list for the outside upload program, and its start.
#include "kernel/drv_proxy.h"
#include "kernel/request_codes.h"

unsigned long CDrvProxy::UploadUseExternProcess() { return velmor::kRequestInstallerFailed; }
