// Temporary weak definitions of functions whose modules are not yet built
// into the tree; each real definition overrides its stub at link time.
#include "host/message.h"
#include "host/spell.h"
#include "koravel.h"
#include "scanner/scan.h"

#define KV_WEAK __attribute__((weak))

KV_WEAK ScanContext *scanCreate(HostServices *) { return nullptr; }
KV_WEAK void scanDestroy(ScanContext **) {}
KV_WEAK void scanReset(ScanContext *, uint8_t) {}
KV_WEAK void scanRestoreModes(ScanContext *, int32_t, uint32_t, uint32_t, uint32_t) {}
KV_WEAK int32_t yylex(ScanContext *, ScanOutput *) { return SCAN_FAILED; }
KV_WEAK int32_t scanRuleDispatch(ScanContext *, ScanOutput *, int32_t) { return SCAN_CONTINUE; }
KV_WEAK int32_t msgRequest(TpInstance *, MessageBlock *, OutputItem **) { return MSG_FAILED; }
KV_WEAK int32_t spellPrepass(TpInstance *) { return 0; }
extern "C" {
KV_WEAK KvHResult KV_CALL DllRegisterServer(void) { return KV_SELFREG_E_CLASS; }
KV_WEAK KvHResult KV_CALL DllUnregisterServer(void) { return 0; }
}
