// instance.cc - creating and destroying instances, beginning and ending
// texts, installing services and the reading settings.
#include "api/instance.h"

#include <cstddef>

#include "rules/context.h"

namespace {

// A block of module data that every instance creation toggles in place with
// a repeating key, so that it alternates between two forms. Nothing reads it;
// it is shared by all instances, which is one reason stdOpen calls must not
// overlap.
uint8_t moduleBlock[150] = {
    0x4B, 0x6F, 0x72, 0x61, 0x76, 0x65, 0x6C, 0x20, 0x74, 0x65, 0x78, 0x74, 0x65, 0x20, 0x66, 0x72,
    0x61, 0x6E, 0xE7, 0x61, 0x69, 0x73, 0x00, 0x01, 0x02, 0x03, 0x05, 0x08, 0x0D, 0x15, 0x22, 0x37,
};
constexpr uint16_t moduleKey[16] = {0x1A3, 0x05C, 0x2E7, 0x091, 0x3F4, 0x16B, 0x0D8, 0x24A,
                                    0x37E, 0x0C5, 0x19F, 0x2B0, 0x063, 0x3D2, 0x148, 0x0FA};

void toggleModuleBlock() {
    for (std::size_t i = 0; i < sizeof moduleBlock; ++i)
        moduleBlock[i] ^= static_cast<uint8_t>(moduleKey[i % 16] & 0xFF);
}

void clearText(Instance *instance) {
    hostRelease(&instance->host, instance->pendingText);
    instance->pendingText = nullptr;
    instance->pendingSize = 0;
    instance->readPos = 0;
    markListClear(&instance->marks, &instance->host);
}

}  // namespace

Instance *instCreate(const KvService *functions, void *const *data, uint32_t count) {
    // The services are read only when both arrays hold the entries they must.
    if (!functions || !data || (count & 0xFF) < KV_MIN_SERVICES) return nullptr;
    if (!functions[SVC_ALLOC] || !functions[SVC_RELEASE]) return nullptr;
    auto alloc = reinterpret_cast<KvAllocFn>(functions[SVC_ALLOC]);
    auto release = reinterpret_cast<KvReleaseFn>(functions[SVC_RELEASE]);
    auto *instance = static_cast<Instance *>(alloc(data[SVC_ALLOC], sizeof(Instance), HOST_KIND_MODULE));
    if (!instance) return nullptr;
    instance->state = ST_NEW;
    instance->pendingText = nullptr;
    instance->pendingSize = 0;
    instance->readPos = 0;
    markListInit(&instance->marks);
    tbInit(&instance->work, nullptr);
    instance->scan = nullptr;
    instance->settings = nullptr;
    instance->pieceEnd = 0;
    toggleModuleBlock();
    if (instSetResources(instance, functions, data, count) != INST_INSTALLED) {
        release(data[SVC_RELEASE], instance);
        return nullptr;
    }
    instance->scan = rulesCreate(&instance->host);
    instance->settings = settingsCreate(&instance->host);
    if (!instance->scan || !instance->settings) {
        instance->state = ST_FAILED;
        instDestroy(&instance);
        return nullptr;
    }
    return instance;
}

void instDestroy(Instance **ref) {
    if (!ref || !*ref) return;
    Instance *instance = *ref;
    if (instance->state == ST_TEXT || instance->state == ST_TEXT_DONE) instEndText(instance);
    clearText(instance);
    settingsDestroy(&instance->settings);
    rulesDestroy(&instance->scan);
    hostCellTrim(&instance->host);
    HostServices host = instance->host;  // read before the record goes
    hostRelease(&host, instance);
    *ref = nullptr;
}

void instEndText(Instance *instance) {
    clearText(instance);
    rulesReset(instance->scan, 0);
    hostCellTrim(&instance->host);  // the mark block kept from piece to piece goes back
}

void instBeginText(Instance *instance) {
    clearText(instance);
    rulesReset(instance->scan, 1);
}

int32_t instReset(Instance *instance) {
    switch (instance->state) {
    case ST_NEW:
    case ST_FAILED: return COMMAND_REFUSED;
    case ST_TEXT:
    case ST_TEXT_DONE: {
        int32_t scanMode, spell, pron, readMode;
        settingsGetModes(instance->settings, &scanMode, &spell, &pron, &readMode);
        instEndText(instance);
        rulesRestoreModes(instance->scan, scanMode, static_cast<uint32_t>(spell),
                         static_cast<uint32_t>(pron), static_cast<uint32_t>(readMode));
        return COMMAND_DONE;
    }
    default: return COMMAND_DONE;
    }
}

int32_t instSetResources(Instance *instance, const KvService *functions, void *const *data,
                         uint32_t count) {
    if (instance->state == ST_FAILED) return INST_FAILED;
    if (instance->state != ST_NEW && instance->state != ST_READY) return INST_BUSY;
    if ((count & 0xFF) < KV_MIN_SERVICES) return INST_INCOMPLETE;
    if (!functions || !data) return INST_INCOMPLETE;
    for (int i = SVC_READ; i <= SVC_ITEM_SPARE; ++i)
        if (!functions[i]) return INST_INCOMPLETE;
    if (instance->state == ST_READY) hostCellTrim(&instance->host);  // through the services that gave it
    hostCopyServices(&instance->host, functions, data, count);
    instance->host.cells.keepLast = 1;  // marks come and go with every piece of a text
    instance->state = ST_READY;
    return INST_INSTALLED;
}
