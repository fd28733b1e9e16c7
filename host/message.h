// message.h - the message driver behind stdGetMessage.
#ifndef KORAVEL_HOST_MESSAGE_H
#define KORAVEL_HOST_MESSAGE_H

#include <cstdint>

#include "koravel.h"
#include "segment/subst.h"

struct TpInstance;

// Results of msgRequest and msgProduce.
enum MessageResult : int32_t {
    MSG_DELIVERED = 0,    // a message (with text, or an empty one)
    MSG_NOT_YET = 2,      // the input source has nothing now
    MSG_FINAL_ITEMS = 3,  // the last items of the text, without text
    MSG_TEXT_END = -3,    // the text is finished
    MSG_FAILED = -1,
};

int32_t msgRequest(TpInstance *instance, MessageBlock *block, OutputItem **items);
int32_t msgProduce(TpInstance *instance, MessageFrame *frame, OutputItem **items);

#endif
