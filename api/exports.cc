// exports.cc - the exported entry points and the instance table.
//
// Handles 1 to 64 name the slots of instanceTable. The host must not let
// stdOpen or stdClose overlap any other call, nor two calls for one
// instance overlap: the module takes no locks.
#include <cstdlib>
#include <cstring>

#include "api/instance.h"
#include "api/message.h"
#include "koravel.h"

namespace {

// Shared by all instances for the life of the library: the slots of the open
// instances (handle k + 1 is slot k) and how many are filled.
Instance *instanceTable[MAX_INSTANCES];
uint8_t openCount;

const char versionBanner[] =
    "KELVO V2.03\n"
    "Koravel French text pre-processing module\n"
    "Copyright (c) the Koravel developers\n"
    "All rights reserved\n"
    "\n";

// Opaque to the module; the host may compare it with what it expects.
const char codeBlock[32] = {'K', 'O', 'R', 'A', 'V', 'E', 'L', '-', 'F', 'R', 'E', '-',
                            'T', 'P', 'P', '-', 'V', '2', '.', '0', '3', '-', 'C', 'O',
                            'D', 'E', '-', 'I', 'N', 'F', 'O', '1'};

Instance *instanceLookup(int32_t handle) {
    uint32_t h = static_cast<uint32_t>(handle);
    if (h == 0 || h > MAX_INSTANCES) return nullptr;
    return instanceTable[h - 1];
}

}  // namespace

extern "C" {

KV_EXPORT int32_t KV_CALL stdOpen(int32_t *out, const KvService *functions, void *const *data,
                                  uint32_t count, void *reserved1, void *reserved2) {
    (void)reserved1;
    (void)reserved2;
    if (openCount == 0) std::memset(instanceTable, 0, sizeof instanceTable);
    char answer[16];
    char *buffer = answer;
    uint16_t length = sizeof answer;
    if (hostQueryProperty(PROP_INTERFACE, &buffer, &length, nullptr, nullptr) == 0 && out)
        *out = static_cast<int32_t>(std::strtol(answer, nullptr, 10));
    for (int k = 0; k < MAX_INSTANCES; ++k) {
        if (instanceTable[k]) continue;
        Instance *instance = instCreate(functions, data, count);
        if (instance) {
            instanceTable[k] = instance;
            ++openCount;
            return k + 1;
        }
    }
    return KV_E_OPEN;
}

KV_EXPORT int32_t KV_CALL stdClose(int32_t handle) {
    Instance *instance = instanceLookup(handle);
    if (!instance) return KV_E_HANDLE;
    instDestroy(&instance);
    instanceTable[handle - 1] = nullptr;
    --openCount;
    return KV_OK;
}

KV_EXPORT const char *KV_CALL stdVers(void) { return versionBanner; }

KV_EXPORT int32_t KV_CALL stdSetResources(int32_t handle, const KvService *functions,
                                          void *const *data, uint32_t count) {
    Instance *instance = instanceLookup(handle);
    if (!instance) return KV_E_HANDLE;
    switch (instSetResources(instance, functions, data, count)) {
    case INST_INSTALLED: return KV_OK;
    case INST_INCOMPLETE: return KV_E_INCOMPLETE;
    case INST_BUSY: return KV_E_BUSY;
    default: return KV_E_FAILED;
    }
}

KV_EXPORT int32_t KV_CALL stdCommand(int32_t handle, uint32_t argc, const char *const *argv,
                                     uint32_t resultSize, char *result) {
    Instance *instance = instanceLookup(handle);
    if (!instance) return KV_E_HANDLE;
    switch (instCommand(instance, argc, argv, resultSize, result)) {
    case COMMAND_DONE: return KV_OK;
    default: return KV_E_FAILED;  // COMMAND_REFUSED
    }
}

KV_EXPORT int32_t KV_CALL stdGetMessage(int32_t handle, MessageBlock *block, OutputItem **items) {
    Instance *instance = instanceLookup(handle);
    if (!instance) return KV_E_HANDLE;
    switch (msgRequest(instance, block, items)) {
    case MSG_DELIVERED:
    case MSG_FINAL_ITEMS: return KV_OK;
    case MSG_NOT_YET: return KV_E_NOT_YET;
    case MSG_TEXT_END: return KV_E_TEXT_END;
    default: return KV_E_FAILED;
    }
}

KV_EXPORT char *KV_CALL TtsEgGetCodeInfo(char *dest) {
    if (!dest) return dest;
    size_t n = 0;
    while (n < sizeof codeBlock && codeBlock[n]) ++n;
    std::memcpy(dest, codeBlock, n);
    std::memset(dest + n, 0, sizeof codeBlock - n);
    dest[sizeof codeBlock] = '\0';
    return dest;
}

}  // extern "C"
