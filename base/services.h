// services.h - the instance's copy of the host's services and typed calls to them.
//
// The module owns no memory and no input of its own: every block comes from
// SVC_ALLOC (kind 2) and goes back through SVC_RELEASE, input arrives through
// SVC_READ. The helpers below call service i with data word i and never
// check for presence except where stated; records that rely on a service
// check it once when they are created.
#ifndef KORAVEL_BASE_SERVICES_H
#define KORAVEL_BASE_SERVICES_H

#include <cstdint>

#include "koravel.h"

// Allocation kinds passed to SVC_ALLOC.
enum HostAllocKind : int32_t {
    HOST_KIND_MODULE = 2,  // the module's own records and message buffers
    HOST_KIND_ANSWER = 3,  // a property answer allocated for the caller
};

struct HostServices {
    KvService fn[HOST_SERVICE_SLOTS];  // service i, or none
    void *data[HOST_SERVICE_SLOTS];    // first argument of every call of fn[i]
};

// Copies the low 8 bits of count entries (at most 15) and clears the rest.
void hostCopyServices(HostServices *dest, const KvService *functions, void *const *data,
                      uint32_t count);

// True when allocation, reallocation and release (entries 1 to 3) are present.
bool hostHasMemory(const HostServices *host);

// Kind 2; none on failure. (Allocation, release and the lookup query are
// inline: there is one per mark and per token.)
inline void *hostAlloc(const HostServices *host, uint32_t size) {
    auto fn = reinterpret_cast<KvAllocFn>(host->fn[SVC_ALLOC]);
    return fn(host->data[SVC_ALLOC], size, HOST_KIND_MODULE);
}
void *hostRealloc(const HostServices *host, void *block, uint32_t size);
inline void hostRelease(const HostServices *host, void *block) {  // none is ignored
    if (!block) return;
    auto fn = reinterpret_cast<KvReleaseFn>(host->fn[SVC_RELEASE]);
    fn(host->data[SVC_RELEASE], block);
}
int32_t hostRead(const HostServices *host, uint8_t *dest, uint32_t *count);
OutputItem *hostItemAlloc(const HostServices *host);  // none without the service
// The dictionary lookup; returns 0 (stop) when the host has no lookup service.
int32_t hostLookup(const HostServices *host, const char *token, char *out, int32_t *length);
inline bool hostHasLookup(const HostServices *host) { return host->fn[SVC_LOOKUP] != nullptr; }

// Property query table: 1 -> "2", 2 -> "1280", 5 -> "1024", 7 -> "1280",
// 8 -> "Windows-1252".
enum HostProperty : int32_t {
    PROP_INTERFACE = 1,
    PROP_BUFFER_SIZE = 2,
    PROP_READ_SIZE = 5,
    PROP_SECOND_SIZE = 7,
    PROP_CODE_PAGE = 8,
};

// Formats the answer of a property. *answer is the caller's buffer of
// *length bytes, or none to have one allocated (kind 3) through allocate.
// 0 with *length = bytes written including the NUL; -1 buffer too small or
// allocation refused (nothing written); -2 unknown property, or neither a
// buffer nor an allocation function.
int32_t hostQueryProperty(int32_t property, char **answer, uint16_t *length, KvAllocFn allocate,
                          void *allocData);

#endif
