// register.cc - self-registration: the module's registry entries, written by
// DllRegisterServer and removed again by DllUnregisterServer.
//
// Two keys are written: the language entry under the engine's text-processing
// key, and the description of the component under its class identifier. The
// table is constant and holds no pointers (the values of a key are found by
// index), so it stays read-only in a shared library. Registry access goes
// through registry.h; nothing else in the module touches the registry.
#include "register/register.h"

#include <cstring>
#include <iterator>

#include "koravel.h"
#include "register/registry.h"

namespace {

constexpr uint32_t REG_FIELD_SIZE = 512;  // bytes of a path, a value name or value data

struct RegValueRecord {
    char name[REG_FIELD_SIZE];  // value name
    char data[REG_FIELD_SIZE];  // REG_SZ data; may begin with the "<WinDir>" marker
};

struct RegKeyRecord {
    RegRoot root;               // root the path lies under
    char path[REG_FIELD_SIZE];  // key path below the root
    uint16_t valueCount;        // values of this key
    uint16_t firstValue;        // index of its first value in regValues
};

// ORDER REG_VALUES: the first key uses the first two values, the second the
// remaining five.
constexpr RegValueRecord regValues[] = {
    {"CTX_TEXT", KV_CLASS_ID},
    {"Language", "French"},
    {"Name", "<WinDir>\\MVAX\\Tpp\\KORAVEL.DLL"},
    {"Description", "Normal Text Processing"},
    {"Version", "V6.00"},
    {"Command", "Text"},
    {"Manufacturer", "Morvane"},
};

constexpr RegKeyRecord regKeys[] = {
    {REG_ROOT_LOCAL_MACHINE, "SOFTWARE\\MVS\\TTS\\V6.0\\TPP\\FRE_F", 2, 0},
    {REG_ROOT_CLASSES, "CLSID\\" KV_CLASS_ID "\\MiscInfo", 5, 2},
};

static_assert(std::size(regValues) == 7, "seven registry values");
static_assert(std::size(regKeys) == 2, "two registry keys");
static_assert(regKeys[0].firstValue + regKeys[0].valueCount == regKeys[1].firstValue &&
                  regKeys[1].firstValue + regKeys[1].valueCount == std::size(regValues),
              "ORDER REG_VALUES: every value belongs to exactly one key");

constexpr char WINDIR_MARKER[] = "<WinDir>";
constexpr size_t WINDIR_MARKER_LENGTH = sizeof WINDIR_MARKER - 1;

int asciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// True when text begins with the marker, compared without regard to case.
bool startsWithMarker(const char *text) {
    for (size_t i = 0; i < WINDIR_MARKER_LENGTH; ++i)
        if (asciiLower(static_cast<unsigned char>(text[i])) !=
            asciiLower(static_cast<unsigned char>(WINDIR_MARKER[i])))
            return false;  // also stops at the end of a shorter text
    return true;
}

// Copies the NUL-terminated src into dest of size bytes; false (dest then
// empty) when it does not fit.
bool copyBounded(char *dest, size_t size, const char *src) {
    size_t length = std::strlen(src);
    if (length >= size) {
        dest[0] = '\0';
        return false;
    }
    std::memcpy(dest, src, length + 1);
    return true;
}

// Writes one value into an open key; false on any failure.
bool writeValue(RegKey key, const RegValueRecord &value) {
    char name[REG_WORK_SIZE];
    char data[REG_WORK_SIZE];
    if (!copyBounded(name, sizeof name, value.name)) return false;
    if (regExpandData(value.data, data) != 0) return false;
    uint32_t size = static_cast<uint32_t>(std::strlen(data)) + 1;
    return regSetString(key, name, data, size) == REG_OK;
}

// Deletes the key at path below root and then every ancestor that became
// empty, stopping at the first that cannot be opened, queried or deleted,
// that still holds subkeys or values, or at the top of the path.
void removeEmptyKeys(RegRoot root, const char *keyPath) {
    char path[REG_WORK_SIZE];
    if (!copyBounded(path, sizeof path, keyPath)) return;
    while (path[0] != '\0') {
        RegKey key = nullptr;
        if (regOpenKey(root, path, REG_ACCESS_READ, &key) != REG_OK) return;
        uint32_t subkeys = 0, values = 0;
        int32_t status = regQueryCounts(key, &subkeys, &values);
        regCloseKey(key);
        if (status != REG_OK || subkeys != 0 || values != 0) return;
        if (regDeleteKey(root, path) != REG_OK) return;
        char *slash = std::strrchr(path, '\\');
        if (!slash) return;  // the top-level key is gone; the root itself stays
        *slash = '\0';
    }
}

}  // namespace

int32_t regExpandData(const char *data, char *out) {
    if (!startsWithMarker(data)) return copyBounded(out, REG_WORK_SIZE, data) ? 0 : -1;
    char directory[REG_WORK_SIZE];
    uint32_t length = regWindowsDirectory(directory, sizeof directory);
    // 0 is a failure; a result of the buffer's size or more is the size the
    // platform would need, and the buffer holds nothing usable.
    if (length == 0 || length >= sizeof directory) return -1;
    const char *rest = data + WINDIR_MARKER_LENGTH;
    size_t restLength = std::strlen(rest);
    if (length + restLength >= REG_WORK_SIZE) return -1;
    std::memcpy(out, directory, length);
    std::memcpy(out + length, rest, restLength + 1);
    return 0;
}

extern "C" {

KV_EXPORT KvHResult KV_CALL DllRegisterServer(void) {
    bool failed = false;
    for (const RegKeyRecord &record : regKeys) {
        // Keys are still created after a failure; only their values are skipped.
        RegKey key = nullptr;
        if (regCreateKey(record.root, record.path, REG_ACCESS_READ_WRITE, &key) != REG_OK) {
            failed = true;
            continue;
        }
        for (uint16_t i = 0; i < record.valueCount && !failed; ++i)
            failed = !writeValue(key, regValues[record.firstValue + i]);
        if (regCloseKey(key) != REG_OK) failed = true;
    }
    return failed ? KV_SELFREG_E_CLASS : 0;
}

KV_EXPORT KvHResult KV_CALL DllUnregisterServer(void) {
    for (const RegKeyRecord &record : regKeys) {
        RegKey key = nullptr;
        if (regOpenKey(record.root, record.path, REG_ACCESS_ALL, &key) == REG_OK) {
            for (uint16_t i = 0; i < record.valueCount; ++i)
                regDeleteValue(key, regValues[record.firstValue + i].name);
            regCloseKey(key);
        }
        removeEmptyKeys(record.root, record.path);
    }
    return 0;
}

}  // extern "C"
