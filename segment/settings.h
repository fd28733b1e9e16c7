// settings.h - the reading settings of an instance: the modes in force at
// the end of the last message cut, the reading mode and the item mask. The
// chunker reads and updates them; the control commands set them.
#ifndef KORAVEL_SEGMENT_SETTINGS_H
#define KORAVEL_SEGMENT_SETTINGS_H

#include <cstdint>

#include "base/modes.h"
#include "base/services.h"

struct ReadSettings {
    int32_t scanMode;    // MK_SCAN_MODE value in force at the end of the last message cut
    int32_t spell;       // spelling in force there
    int32_t pron;        // address pronunciation in force there
    int32_t readMode;    // ReadMode
    uint32_t itemMask;   // output item types the host wants
    uint32_t verbalise;  // numbers, dates, symbols and abbreviations said as words (1) or not (0)
    HostServices *host;  // services used to release the record
};

ReadSettings *settingsCreate(HostServices *host);
void settingsDestroy(ReadSettings **ref);
void settingsGetModes(const ReadSettings *settings, int32_t *scanMode, int32_t *spell,
                      int32_t *pron, int32_t *readMode);
int32_t settingsGetReadMode(const ReadSettings *settings);
// Results of the settings' setters.
enum SettingsResult : int32_t {
    SETTINGS_SET = 500,      // the value is in force
    SETTINGS_REFUSED = 501,  // no settings record, or a value out of range
};
// A SettingsResult.
int32_t settingsSetReadMode(ReadSettings *settings, uint32_t value);
inline uint32_t settingsGetItemMask(const ReadSettings *settings) { return settings->itemMask; }
// A SettingsResult.
int32_t settingsSetItemMask(ReadSettings *settings, uint32_t value);
// A SettingsResult: refused for a value other than 0 and 1.
int32_t settingsSetVerbalise(ReadSettings *settings, uint32_t value);
inline uint32_t settingsGetVerbalise(const ReadSettings *settings) { return settings->verbalise; }

#endif
