// registry.h - the few registry operations that self-registration needs.
//
// Registration is written once against these functions. On Windows they are
// thin wrappers over the platform's registry and Windows-directory calls. On
// Linux there is no registry: the shared library answers every call with
// REG_E_NOT_IMPLEMENTED, and the test binary links an in-memory registry
// (registry_mem.cc) with the behaviour registration relies on, controlled by
// the regMem* functions below.
//
// Every operation returns 0 (REG_OK) or a Windows error number; the same
// numbers are used on both platforms.
#ifndef KORAVEL_REGISTER_REGISTRY_H
#define KORAVEL_REGISTER_REGISTRY_H

#include <cstdint>

// The two roots registration writes under.
enum RegRoot : uint8_t {
    REG_ROOT_LOCAL_MACHINE = 0,  // HKEY_LOCAL_MACHINE
    REG_ROOT_CLASSES = 1,        // HKEY_CLASSES_ROOT
    REG_ROOT_COUNT
};

// Access rights asked for when a key is created or opened.
enum RegAccess : uint32_t {
    REG_ACCESS_QUERY_VALUE = 0x0001,
    REG_ACCESS_SET_VALUE = 0x0002,
    REG_ACCESS_READ = 0x20019,        // KEY_READ
    REG_ACCESS_READ_WRITE = 0x2001F,  // KEY_READ with KEY_WRITE
    REG_ACCESS_ALL = 0xF003F,         // KEY_ALL_ACCESS
};

// Results (Windows error numbers).
enum RegStatus : int32_t {
    REG_OK = 0,
    REG_E_NOT_FOUND = 2,           // ERROR_FILE_NOT_FOUND: no such key or value
    REG_E_ACCESS_DENIED = 5,       // right not granted, or the key still has subkeys
    REG_E_INVALID_HANDLE = 6,
    REG_E_NO_MEMORY = 8,
    REG_E_INVALID_PARAMETER = 87,
    REG_E_NOT_IMPLEMENTED = 120,   // ERROR_CALL_NOT_IMPLEMENTED: no registry here
    REG_E_KEY_DELETED = 1018,      // the key was deleted while open
};

struct RegKeyHandle;                 // opaque; an HKEY on Windows
typedef RegKeyHandle *RegKey;

// Value type written by registration (REG_SZ).
constexpr uint32_t REG_TYPE_STRING = 1;

// Creates the key at path below root, with every missing ancestor, or opens it
// when it exists. *key receives the open key.
int32_t regCreateKey(RegRoot root, const char *path, uint32_t access, RegKey *key);
// Opens an existing key; REG_E_NOT_FOUND when it does not exist.
int32_t regOpenKey(RegRoot root, const char *path, uint32_t access, RegKey *key);
// Writes a value of type REG_TYPE_STRING; size counts the bytes of data
// including its terminating NUL. Name "" is the key's default value.
int32_t regSetString(RegKey key, const char *name, const char *data, uint32_t size);
int32_t regDeleteValue(RegKey key, const char *name);
// The numbers of subkeys and of values of an open key.
int32_t regQueryCounts(RegKey key, uint32_t *subkeys, uint32_t *values);
// Deletes the key at path below root, with its values; refused with
// REG_E_ACCESS_DENIED while it has subkeys. A root itself is never deleted.
int32_t regDeleteKey(RegRoot root, const char *path);
int32_t regCloseKey(RegKey key);
// Writes the Windows directory into buffer (size bytes) as the platform does:
// its length without the NUL on success, the size needed (NUL included) when
// the buffer is too small, 0 on failure.
uint32_t regWindowsDirectory(char *buffer, uint32_t size);

#if !defined(_WIN32)
// ---- the in-memory registry of the test binary (Linux) ------------------------
// Key and value names compare without regard to ASCII case, as on Windows.

// Empties the registry, closes every handle and restores the defaults
// (Windows directory "C:\WINDOWS", no failures injected).
void regMemReset();
// The directory regWindowsDirectory reports; "" makes the query fail.
void regMemSetWindowsDirectory(const char *directory);

// Operations whose failure a test can inject.
enum RegMemOp : uint8_t {
    REG_OP_CREATE = 0,
    REG_OP_SET_VALUE = 1,
    REG_OP_CLOSE = 2,
    REG_OP_COUNT
};
// Makes the nth call (1-based) of op from now fail with REG_E_ACCESS_DENIED;
// 0 turns the injection off.
void regMemFailCall(RegMemOp op, uint32_t nth);

// Keys currently open (every handle obtained and not yet closed).
uint32_t regMemOpenHandles();
// True when the key exists.
bool regMemKeyExists(RegRoot root, const char *path);
// Copies a value's data (at most size bytes, NUL-terminated) into out; its
// type into *type when type is not none. REG_E_NOT_FOUND when absent.
int32_t regMemGetValue(RegRoot root, const char *path, const char *name, char *out,
                       uint32_t size, uint32_t *type);
// A canonical listing of the whole registry, one line per key ("HKLM\A\B")
// and per value ("  name = data"), children in creation order. Writes at most
// size bytes (NUL-terminated) and returns the length the full listing needs.
uint32_t regMemDump(char *out, uint32_t size);
#endif

#endif
