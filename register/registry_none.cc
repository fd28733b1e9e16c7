// registry_none.cc - the registry of the Linux shared library: there is none.
//
// Every operation answers REG_E_NOT_IMPLEMENTED and the Windows directory is
// unknown, so DllRegisterServer reports failure and DllUnregisterServer
// finds nothing to remove. The definitions are weak: the test binary links
// the in-memory registry (registry_mem.cc), whose definitions take their
// place, and the shared library keeps no registry state of its own.
#include "register/registry.h"

#define REG_WEAK __attribute__((weak))

REG_WEAK int32_t regCreateKey(RegRoot, const char *, uint32_t, RegKey *key) {
    *key = nullptr;
    return REG_E_NOT_IMPLEMENTED;
}
REG_WEAK int32_t regOpenKey(RegRoot, const char *, uint32_t, RegKey *key) {
    *key = nullptr;
    return REG_E_NOT_IMPLEMENTED;
}
REG_WEAK int32_t regSetString(RegKey, const char *, const char *, uint32_t) {
    return REG_E_NOT_IMPLEMENTED;
}
REG_WEAK int32_t regDeleteValue(RegKey, const char *) { return REG_E_NOT_IMPLEMENTED; }
REG_WEAK int32_t regQueryCounts(RegKey, uint32_t *, uint32_t *) { return REG_E_NOT_IMPLEMENTED; }
REG_WEAK int32_t regDeleteKey(RegRoot, const char *) { return REG_E_NOT_IMPLEMENTED; }
REG_WEAK int32_t regCloseKey(RegKey) { return REG_E_NOT_IMPLEMENTED; }
REG_WEAK uint32_t regWindowsDirectory(char *, uint32_t) { return 0; }
