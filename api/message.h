// message.h - the message driver behind stdGetMessage.
#ifndef KORAVEL_API_MESSAGE_H
#define KORAVEL_API_MESSAGE_H

#include <cstdint>

#include "koravel.h"
#include "segment/subst.h"

struct Instance;

// Results of msgRequest and msgProduce (and, MSG_PIECE_READY, of the scan
// step inside them). The values are the driver's own: none is a scanner
// result or a public code; the exports map them by name.
enum MessageResult : int32_t {
    MSG_DELIVERED = 100,    // a message (with text, or an empty one)
    MSG_NOT_YET = 101,      // the input source has nothing now
    MSG_FINAL_ITEMS = 102,  // the last items of the text, without text
    MSG_TEXT_END = 103,     // the text is finished
    MSG_FAILED = 104,
    MSG_PIECE_READY = 105,  // a piece with text was scanned (not a result of msgRequest)
};

int32_t msgRequest(Instance *instance, MessageBlock *block, OutputItem **items);
int32_t msgProduce(Instance *instance, MessageFrame *frame, OutputItem **items);

#endif
