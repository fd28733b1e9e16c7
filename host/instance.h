// instance.h - one open instance, its reading settings and its lifecycle.
#ifndef KORAVEL_HOST_INSTANCE_H
#define KORAVEL_HOST_INSTANCE_H

#include <cstdint>

#include "host/services.h"
#include "segment/mark.h"

struct ScanContext;

enum InstanceState : int32_t {
    ST_NEW = 0,        // record exists, services not installed (inside instCreate only)
    ST_READY = 2,      // no text in progress; services may be replaced
    ST_TEXT = 4,       // a text is in progress
    ST_TEXT_DONE = 6,  // the final items of the text went out; next request ends it
    ST_FAILED = 10,    // creation failed (inside instCreate only)
};

enum ReadMode : int32_t {
    RM_SPELL = 0,
    RM_WORD = 1,
    RM_SENTENCE = 2,
    RM_TERMINATOR = 3,
};

constexpr uint32_t DEFAULT_ITEM_MASK = 0xFFF9;

struct ReadSettings {
    int32_t scanMode;    // MK_SCAN_MODE value in force at the end of the last message cut
    int32_t spell;       // spelling in force there
    int32_t pron;        // address pronunciation in force there
    int32_t readMode;    // ReadMode
    uint32_t itemMask;   // output item types the host wants
    HostServices *host;  // services used to release the record
};

struct TpInstance {
    int32_t state;        // InstanceState
    char *pendingText;    // normalised text of the last hand-over, or none
    uint32_t readPos;     // first byte of pendingText not yet sent
    MarkList marks;       // marks of the unsent text; head is the anchor
    ScanContext *scan;    // the instance's scanner
    ReadSettings *settings;
    HostServices host;    // the host's services for this instance
    uint8_t pieceEnd;     // KvEndReason of the scanner hand-over in pendingText
};

// A new instance in ST_READY, or none (nothing stays allocated).
TpInstance *instCreate(const KvService *functions, void *const *data, uint32_t count);
void instDestroy(TpInstance **ref);
int32_t instBeginText(TpInstance *instance);
int32_t instEndText(TpInstance *instance);
int32_t instReset(TpInstance *instance);
// 0 installed; -2 incomplete; 1 a text is in progress; -1 failed instance.
int32_t instSetResources(TpInstance *instance, const KvService *functions, void *const *data,
                         uint32_t count);
// A control command; 0 done, -1 refused.
int32_t instCommand(TpInstance *instance, uint32_t argc, const char *const *argv,
                    uint32_t resultSize, char *result);

ReadSettings *settingsCreate(HostServices *host);
int32_t settingsDestroy(ReadSettings **ref);
void settingsGetModes(const ReadSettings *settings, int32_t *scanMode, int32_t *spell,
                      int32_t *pron, int32_t *readMode);
int32_t settingsGetReadMode(const ReadSettings *settings);
int32_t settingsSetReadMode(ReadSettings *settings, uint32_t value);
uint32_t settingsGetItemMask(const ReadSettings *settings);
int32_t settingsSetItemMask(ReadSettings *settings, uint32_t value);

// Decimal text to a signed 32-bit number as a string-to-integer conversion
// reads it (leading white space, a sign, digits up to the first other byte),
// saturating at the int32 range.
int32_t instParseInt32(const char *text);

#endif
