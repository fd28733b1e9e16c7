// registry_mem.cc - an in-memory registry for testing registration on Linux.
//
// Linked into the test binary only (the shared library keeps no registry
// state). It has the behaviour registration relies on: key paths separated by
// backslashes with missing ancestors created on demand, names compared without
// regard to ASCII case, string values, counts of subkeys and values, keys that
// can only be deleted when they have no subkeys (their values go with them),
// handles that must be closed, access rights checked, and a key deleted while
// open answering REG_E_KEY_DELETED. Its one piece of state is the registry of
// the test process, reached through state().
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "register/registry.h"

namespace {

struct MemValue {
    std::string name;  // as first written
    uint32_t type;     // value type
    std::string data;  // bytes as written, terminating NUL included
};

struct MemKey {
    std::string name;                              // as first created
    MemKey *parent = nullptr;                      // none for a root
    std::vector<std::unique_ptr<MemKey>> children; // in creation order
    std::vector<MemValue> values;                  // in creation order
    uint32_t handles = 0;                          // open handles on this key
    bool deleted = false;                          // removed from the tree, kept while open
};

}  // namespace

struct RegKeyHandle {
    MemKey *key;      // the key the handle is open on
    uint32_t access;  // rights granted when it was opened
};

namespace {

struct MemRegistry {
    MemKey roots[REG_ROOT_COUNT];                      // HKLM, HKCR
    std::vector<std::unique_ptr<MemKey>> detached;     // deleted keys still open
    std::vector<std::unique_ptr<RegKeyHandle>> open;   // handles not yet closed
    std::string windowsDirectory = "C:\\WINDOWS";      // what the directory query reports
    uint32_t failAt[REG_OP_COUNT] = {};                // nth call to fail, 0 never
    uint32_t calls[REG_OP_COUNT] = {};                 // calls since the injection was set
};

MemRegistry &state() {
    static MemRegistry registry;
    return registry;
}

bool sameName(const std::string &a, const char *b, size_t length) {
    if (a.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// True when the injected failure for op is due on this call.
bool injected(RegMemOp op) {
    MemRegistry &r = state();
    ++r.calls[op];
    return r.failAt[op] != 0 && r.calls[op] == r.failAt[op];
}

MemKey *findChild(MemKey *key, const char *name, size_t length) {
    for (auto &child : key->children)
        if (sameName(child->name, name, length)) return child.get();
    return nullptr;
}

// Walks path below root; with create, missing keys are made. *found is the
// key or none. REG_E_INVALID_PARAMETER for a path with an empty component.
int32_t walk(RegRoot root, const char *path, bool create, MemKey **found) {
    *found = nullptr;
    if (root >= REG_ROOT_COUNT || !path) return REG_E_INVALID_PARAMETER;
    MemKey *key = &state().roots[root];
    const char *p = path;
    while (*p) {
        const char *end = std::strchr(p, '\\');
        size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (length == 0) return REG_E_INVALID_PARAMETER;
        MemKey *child = findChild(key, p, length);
        if (!child) {
            if (!create) return REG_E_NOT_FOUND;
            auto made = std::make_unique<MemKey>();
            made->name.assign(p, length);
            made->parent = key;
            child = made.get();
            key->children.push_back(std::move(made));
        }
        key = child;
        p += length;
        if (*p == '\\') ++p;
        if (end && *p == '\0') return REG_E_INVALID_PARAMETER;  // trailing backslash
    }
    *found = key;
    return REG_OK;
}

int32_t openHandle(MemKey *key, uint32_t access, RegKey *out) {
    auto handle = std::make_unique<RegKeyHandle>();
    handle->key = key;
    handle->access = access;
    ++key->handles;
    *out = handle.get();
    state().open.push_back(std::move(handle));
    return REG_OK;
}

// The open handle, or none when h is not one.
RegKeyHandle *checkHandle(RegKey h) {
    for (auto &handle : state().open)
        if (handle.get() == h) return h;
    return nullptr;
}

// Finds the handle's key for an operation that needs the given right.
int32_t keyFor(RegKey h, uint32_t right, MemKey **key) {
    RegKeyHandle *handle = checkHandle(h);
    if (!handle) return REG_E_INVALID_HANDLE;
    if ((handle->access & right) != right) return REG_E_ACCESS_DENIED;
    if (handle->key->deleted) return REG_E_KEY_DELETED;
    *key = handle->key;
    return REG_OK;
}

void dropDetached(MemKey *key) {
    auto &detached = state().detached;
    for (auto it = detached.begin(); it != detached.end(); ++it)
        if (it->get() == key) {
            detached.erase(it);
            return;
        }
}

void append(std::string &out, const MemKey &key, const std::string &path) {
    out += path + "\n";
    for (const MemValue &v : key.values) {
        std::string text = v.data;
        if (!text.empty() && text.back() == '\0') text.pop_back();
        out += "  \"" + v.name + "\" = \"" + text + "\" (type " + std::to_string(v.type) + ", " +
               std::to_string(v.data.size()) + " bytes)\n";
    }
    for (const auto &child : key.children) append(out, *child, path + "\\" + child->name);
}

}  // namespace

int32_t regCreateKey(RegRoot root, const char *path, uint32_t access, RegKey *key) {
    *key = nullptr;
    if (injected(REG_OP_CREATE)) return REG_E_ACCESS_DENIED;
    MemKey *found = nullptr;
    int32_t status = walk(root, path, true, &found);
    return status == REG_OK ? openHandle(found, access, key) : status;
}

int32_t regOpenKey(RegRoot root, const char *path, uint32_t access, RegKey *key) {
    *key = nullptr;
    MemKey *found = nullptr;
    int32_t status = walk(root, path, false, &found);
    return status == REG_OK ? openHandle(found, access, key) : status;
}

int32_t regSetString(RegKey h, const char *name, const char *data, uint32_t size) {
    if (injected(REG_OP_SET_VALUE)) return REG_E_ACCESS_DENIED;
    MemKey *key = nullptr;
    int32_t status = keyFor(h, REG_ACCESS_SET_VALUE, &key);
    if (status != REG_OK) return status;
    std::string bytes(data, size);
    for (MemValue &v : key->values)
        if (sameName(v.name, name, std::strlen(name))) {
            v.type = REG_TYPE_STRING;
            v.data = bytes;
            return REG_OK;
        }
    key->values.push_back(MemValue{name, REG_TYPE_STRING, bytes});
    return REG_OK;
}

int32_t regDeleteValue(RegKey h, const char *name) {
    MemKey *key = nullptr;
    int32_t status = keyFor(h, REG_ACCESS_SET_VALUE, &key);
    if (status != REG_OK) return status;
    for (auto it = key->values.begin(); it != key->values.end(); ++it)
        if (sameName(it->name, name, std::strlen(name))) {
            key->values.erase(it);
            return REG_OK;
        }
    return REG_E_NOT_FOUND;
}

int32_t regQueryCounts(RegKey h, uint32_t *subkeys, uint32_t *values) {
    MemKey *key = nullptr;
    int32_t status = keyFor(h, REG_ACCESS_QUERY_VALUE, &key);
    if (status != REG_OK) return status;
    *subkeys = static_cast<uint32_t>(key->children.size());
    *values = static_cast<uint32_t>(key->values.size());
    return REG_OK;
}

int32_t regDeleteKey(RegRoot root, const char *path) {
    MemKey *key = nullptr;
    int32_t status = walk(root, path, false, &key);
    if (status != REG_OK) return status;
    if (!key->parent) return REG_E_ACCESS_DENIED;  // a root
    if (!key->children.empty()) return REG_E_ACCESS_DENIED;
    auto &siblings = key->parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if (it->get() == key) {
            std::unique_ptr<MemKey> owned = std::move(*it);
            siblings.erase(it);
            owned->deleted = true;
            owned->parent = nullptr;
            owned->values.clear();
            if (owned->handles > 0) state().detached.push_back(std::move(owned));
            break;
        }
    return REG_OK;
}

int32_t regCloseKey(RegKey h) {
    MemRegistry &r = state();
    for (auto it = r.open.begin(); it != r.open.end(); ++it)
        if (it->get() == h) {
            MemKey *key = h->key;
            r.open.erase(it);
            if (--key->handles == 0 && key->deleted) dropDetached(key);
            // A close that fails still gives the handle back, as on Windows.
            return injected(REG_OP_CLOSE) ? REG_E_ACCESS_DENIED : REG_OK;
        }
    return REG_E_INVALID_HANDLE;
}

uint32_t regWindowsDirectory(char *buffer, uint32_t size) {
    const std::string &directory = state().windowsDirectory;
    if (directory.empty()) return 0;
    uint32_t length = static_cast<uint32_t>(directory.size());
    if (length + 1 > size) return length + 1;
    std::memcpy(buffer, directory.c_str(), length + 1);
    return length;
}

void regMemReset() {
    MemRegistry &r = state();
    r.open.clear();
    r.detached.clear();
    for (MemKey &root : r.roots) {
        root.children.clear();
        root.values.clear();
        root.handles = 0;
    }
    r.windowsDirectory = "C:\\WINDOWS";
    for (int op = 0; op < REG_OP_COUNT; ++op) r.failAt[op] = r.calls[op] = 0;
}

void regMemSetWindowsDirectory(const char *directory) { state().windowsDirectory = directory; }

void regMemFailCall(RegMemOp op, uint32_t nth) {
    state().failAt[op] = nth;
    state().calls[op] = 0;
}

uint32_t regMemOpenHandles() { return static_cast<uint32_t>(state().open.size()); }

bool regMemKeyExists(RegRoot root, const char *path) {
    MemKey *key = nullptr;
    return walk(root, path, false, &key) == REG_OK;
}

int32_t regMemGetValue(RegRoot root, const char *path, const char *name, char *out,
                       uint32_t size, uint32_t *type) {
    MemKey *key = nullptr;
    int32_t status = walk(root, path, false, &key);
    if (status != REG_OK) return status;
    for (const MemValue &v : key->values)
        if (sameName(v.name, name, std::strlen(name))) {
            if (type) *type = v.type;
            if (size > 0) {
                size_t n = v.data.size() < size ? v.data.size() : size - 1;
                std::memcpy(out, v.data.data(), n);
                out[n] = '\0';
            }
            return REG_OK;
        }
    return REG_E_NOT_FOUND;
}

uint32_t regMemDump(char *out, uint32_t size) {
    std::string text;
    const char *rootNames[REG_ROOT_COUNT] = {"HKLM", "HKCR"};
    for (int root = 0; root < REG_ROOT_COUNT; ++root)
        for (const auto &child : state().roots[root].children)
            append(text, *child, std::string(rootNames[root]) + "\\" + child->name);
    if (size > 0) {
        size_t n = text.size() < size ? text.size() : size - 1;
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<uint32_t>(text.size());
}
