// instance.h - one open instance, its reading settings and its lifecycle.
#ifndef KORAVEL_API_INSTANCE_H
#define KORAVEL_API_INSTANCE_H

#include <cstdint>

#include "base/services.h"
#include "base/mark.h"
#include "base/textbuf.h"
#include "segment/settings.h"

struct RulesContext;

enum InstanceState : int32_t {
    ST_NEW = 0,        // record exists, services not installed (inside instCreate only)
    ST_READY = 2,      // no text in progress; services may be replaced
    ST_TEXT = 4,       // a text is in progress
    ST_TEXT_DONE = 6,  // the final items of the text went out; next request ends it
    ST_FAILED = 10,    // creation failed (inside instCreate only)
};

struct Instance {
    int32_t state;        // InstanceState
    char *pendingText;    // normalised text of the last hand-over, or none
    uint32_t readPos;     // first byte of pendingText not yet sent
    MarkList marks;       // marks of the unsent text; head is the anchor
    RulesContext *scan;    // the instance's scanner
    ReadSettings *settings;
    HostServices host;    // the host's services for this instance
    uint8_t pieceEnd;     // KvEndReason of the scanner hand-over in pendingText
    uint16_t pendingSize; // bytes of the block at pendingText, 0 when not known
    TextBuffer work;      // the next piece's text, during a request only
};

// A new instance in ST_READY, or none (nothing stays allocated).
Instance *instCreate(const KvService *functions, void *const *data, uint32_t count);
void instDestroy(Instance **ref);
void instBeginText(Instance *instance);
void instEndText(Instance *instance);
// Results of the control commands and of instReset.
enum CommandResult : int32_t {
    COMMAND_DONE = 210,     // done (an answer, if any, is in the result buffer)
    COMMAND_REFUSED = 211,  // unknown, malformed, or refused
};

// A CommandResult: refused for a failed instance.
int32_t instReset(Instance *instance);

// Results of instSetResources.
enum InstanceResult : int32_t {
    INST_INSTALLED = 200,   // the services are the instance's now
    INST_INCOMPLETE = 201,  // fewer than KV_MIN_SERVICES, or a required one missing
    INST_BUSY = 202,        // a text is in progress
    INST_FAILED = 203,      // the instance failed when it was created
};
// An InstanceResult.
int32_t instSetResources(Instance *instance, const KvService *functions, void *const *data,
                         uint32_t count);
// A control command; a CommandResult.
int32_t instCommand(Instance *instance, uint32_t argc, const char *const *argv,
                    uint32_t resultSize, char *result);

// Decimal text to a signed 32-bit number as a string-to-integer conversion
// reads it (leading white space, a sign, digits up to the first other byte),
// saturating at the int32 range.
int32_t instParseInt32(const char *text);

#endif
