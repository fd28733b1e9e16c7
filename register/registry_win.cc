// registry_win.cc - the registry operations of registration over the
// platform's own registry and Windows-directory functions (Windows only).
#include <windows.h>

#include "register/registry.h"

// Access masks go to the platform and its status codes come back without translation, so these
// numbers have to match; a mismatch stops the build.
static_assert(REG_ACCESS_QUERY_VALUE == KEY_QUERY_VALUE, "access right");
static_assert(REG_ACCESS_SET_VALUE == KEY_SET_VALUE, "access right");
static_assert(REG_ACCESS_READ == KEY_READ, "access right");
static_assert(REG_ACCESS_READ_WRITE == (KEY_READ | KEY_WRITE), "access right");
static_assert(REG_ACCESS_ALL == KEY_ALL_ACCESS, "access right");
static_assert(REG_TYPE_STRING == REG_SZ, "value type");
static_assert(REG_E_NOT_FOUND == ERROR_FILE_NOT_FOUND && REG_E_ACCESS_DENIED == ERROR_ACCESS_DENIED &&
                  REG_E_INVALID_HANDLE == ERROR_INVALID_HANDLE &&
                  REG_E_NO_MEMORY == ERROR_NOT_ENOUGH_MEMORY &&
                  REG_E_INVALID_PARAMETER == ERROR_INVALID_PARAMETER &&
                  REG_E_NOT_IMPLEMENTED == ERROR_CALL_NOT_IMPLEMENTED &&
                  REG_E_KEY_DELETED == ERROR_KEY_DELETED,
              "status numbers are the platform's");

namespace {

// Every value other than REG_ROOT_CLASSES lands on HKEY_LOCAL_MACHINE, so a new root needs its own
// case here.
HKEY rootKey(RegRoot root) {
    return root == REG_ROOT_CLASSES ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE;
}

// A RegKey is the HKEY itself under another pointer type, so it is only cast back and must not be
// dereferenced.
HKEY platformKey(RegKey key) { return reinterpret_cast<HKEY>(key); }

}  // namespace

int32_t regCreateKey(RegRoot root, const char *path, uint32_t access, RegKey *key) {
    HKEY opened = nullptr;
    // The disposition argument is null, so callers cannot tell a new key from an existing one.
    LONG status = RegCreateKeyExA(rootKey(root), path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                  nullptr, &opened, nullptr);
    *key = status == ERROR_SUCCESS ? reinterpret_cast<RegKey>(opened) : nullptr;
    return status;
}

int32_t regOpenKey(RegRoot root, const char *path, uint32_t access, RegKey *key) {
    HKEY opened = nullptr;
    LONG status = RegOpenKeyExA(rootKey(root), path, 0, access, &opened);
    *key = status == ERROR_SUCCESS ? reinterpret_cast<RegKey>(opened) : nullptr;
    return status;
}

int32_t regSetString(RegKey key, const char *name, const char *data, uint32_t size) {
    // The size is passed on as given: "V6.00" needs 6, its five characters and the NUL.
    return RegSetValueExA(platformKey(key), name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data),
                          size);
}

int32_t regDeleteValue(RegKey key, const char *name) {
    return RegDeleteValueA(platformKey(key), name);
}

int32_t regQueryCounts(RegKey key, uint32_t *subkeys, uint32_t *values) {
    DWORD subkeyCount = 0, valueCount = 0;
    // If the query fails both counts come out as 0, so check the status before treating a key as
    // empty.
    LONG status = RegQueryInfoKeyA(platformKey(key), nullptr, nullptr, nullptr, &subkeyCount,
                                   nullptr, nullptr, &valueCount, nullptr, nullptr, nullptr,
                                   nullptr);
    *subkeys = subkeyCount;
    *values = valueCount;
    return status;
}

int32_t regDeleteKey(RegRoot root, const char *path) {
    // The in-memory registry answers REG_E_ACCESS_DENIED for an empty path instead.
    if (!path || !*path) return REG_E_INVALID_PARAMETER;  // never a root
    return RegDeleteKeyA(rootKey(root), path);
}

int32_t regCloseKey(RegKey key) { return RegCloseKey(platformKey(key)); }

uint32_t regWindowsDirectory(char *buffer, uint32_t size) {
    // Only a nonzero result below size means the buffer was filled: "C:\WINDOWS" gives 10 when it
    // fits, but 11 for a size of 10.
    return GetWindowsDirectoryA(buffer, size);
}
