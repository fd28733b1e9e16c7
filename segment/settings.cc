// settings.cc - creating the reading settings and reading or setting them.
#include "segment/settings.h"

#include "base/mark.h"
#include "segment/item.h"

// Keeps one block of reading settings in memory obtained from the host. Creation fills in the
// defaults and stores the host pointer, which destruction needs to give the block back. The
// setters return SETTINGS_REFUSED for a null block, while the getters need a valid one.
ReadSettings *settingsCreate(HostServices *host) {
    if (!hostHasMemory(host)) return nullptr;
    auto *s = static_cast<ReadSettings *>(hostAlloc(host, sizeof(ReadSettings)));
    if (!s) return nullptr;
    s->scanMode = SCAN_MODE_TEXT;
    s->spell = 0;
    s->pron = 0;
    s->readMode = RM_SENTENCE;
    s->itemMask = DEFAULT_ITEM_MASK;
    s->verbalise = 0;
    s->host = host;
    return s;
}

// Clears the caller's pointer after the release, so a second call through the same variable does
// nothing.
void settingsDestroy(ReadSettings **ref) {
    if (ref && *ref) {
        hostRelease((*ref)->host, *ref);
        *ref = nullptr;
    }
}

void settingsGetModes(const ReadSettings *settings, int32_t *scanMode, int32_t *spell,
                      int32_t *pron, int32_t *readMode) {
    *scanMode = settings->scanMode;
    *spell = settings->spell;
    *pron = settings->pron;
    *readMode = settings->readMode;
}

int32_t settingsGetReadMode(const ReadSettings *settings) { return settings->readMode; }

int32_t settingsSetReadMode(ReadSettings *settings, uint32_t value) {
    // The value is unsigned, so a negative argument arrives as a huge number and this single upper
    // bound refuses it too.
    if (!settings || value > RM_TERMINATOR) return SETTINGS_REFUSED;
    settings->readMode = static_cast<int32_t>(value);
    return SETTINGS_SET;
}

int32_t settingsSetItemMask(ReadSettings *settings, uint32_t value) {
    if (!settings) return SETTINGS_REFUSED;
    // Every bit pattern is accepted, even 0.
    settings->itemMask = value;
    return SETTINGS_SET;
}

int32_t settingsSetVerbalise(ReadSettings *settings, uint32_t value) {
    if (!settings || value > 1) return SETTINGS_REFUSED;
    settings->verbalise = value;
    return SETTINGS_SET;
}
