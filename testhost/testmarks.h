// testmarks.h - readable mark lists and a small message loop for the
// segmentation tests.
//
// A MarkBuilder starts a list with its anchor over a text of a given length
// at a non-zero base position (so that offsets, not raw positions, are what
// the code under test must use) and appends marks by offset. Whatever is
// left in the list is released when the builder goes.
#ifndef KORAVEL_TESTHOST_TESTMARKS_H
#define KORAVEL_TESTHOST_TESTMARKS_H

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/instance.h"
#include "api/message.h"
#include "base/services.h"
#include "koravel.h"
#include "segment/chunk.h"
#include "segment/item.h"
#include "base/mark.h"
#include "segment/subst.h"

constexpr uint32_t TEST_BASE = 70000;  // outPos of the anchor; above 16 bits on purpose

struct MarkBuilder {
    MarkBuilder(HostServices *services, uint32_t textLength, uint32_t at = TEST_BASE)
        : host(services), base(at) {
        markListInit(&list);
        markAppend(&list, host, MK_ANCHOR, base + 5, static_cast<int32_t>(textLength), base,
                   static_cast<int32_t>(textLength), 0);
    }
    ~MarkBuilder() { markListClear(&list, host); }
    MarkBuilder(const MarkBuilder &) = delete;
    MarkBuilder &operator=(const MarkBuilder &) = delete;

    // A mark at offset, with its input position 5 bytes later (as if an
    // escape code had been read before the text).
    MarkBuilder &add(uint32_t offset, int32_t kind, intptr_t value = 0, int32_t inLen = 0,
                     int32_t outLen = 0) {
        markAppend(&list, host, kind, base + 5 + offset, inLen, base + offset, outLen, value);
        return *this;
    }
    // Detaches the list as a chain that the test releases itself.
    Mark *take() {
        Mark *first = list.head;
        markListInit(&list);
        return first;
    }

    HostServices *host;
    uint32_t base;
    MarkList list;
};

inline ReadSettings testSettings(HostServices *host, int32_t readMode = RM_SENTENCE) {
    return ReadSettings{SCAN_MODE_TEXT, 0, 0, readMode, DEFAULT_ITEM_MASK, 0, host};
}

inline std::vector<int32_t> chainKinds(const Mark *m) {
    std::vector<int32_t> kinds;
    for (; m; m = m->next) kinds.push_back(m->kind);
    return kinds;
}

// A message as the host would get it, without the items.
struct TestMessage {
    uint16_t length;           // bytes cut from the pending text
    std::vector<int32_t> kinds;  // kinds of its chain, in order
    std::string converted;     // its text after both passes
};

// Cuts the whole text into messages as the driver does: cut, copy, convert,
// release the chain. Stops (and fails the test) when a call makes no
// progress for many calls in a row.
inline std::vector<TestMessage> runMessages(ReadSettings *settings, const std::string &text,
                                            MarkList *list) {
    std::vector<TestMessage> out;
    size_t readPos = 0;
    int idle = 0;
    while ((readPos < text.size() || list->head) && idle < 8 && out.size() < 10000) {
        uint16_t length = 0xFFFF;
        Mark *chain = nullptr;
        int32_t r = chunkNext(settings, &length, &chain, text.c_str() + readPos, list);
        EXPECT_EQ(CHUNK_DONE, r);
        EXPECT_NE(nullptr, chain);
        if (r != CHUNK_DONE) {
            markChainRelease(chain, settings->host);
            break;
        }
        EXPECT_LE(readPos + length, text.size());
        TestMessage msg{length, chainKinds(chain), {}};
        uint8_t textBuf[MSG_BUFFER_SIZE], counts[MSG_BUFFER_SIZE];
        std::memcpy(textBuf, text.data() + readPos, length);
        std::memset(counts, 0, sizeof counts);
        MessageFrame frame{{textBuf, counts}, 2, MSG_BUFFER_SIZE, 1, length};
        substText(&frame, chain);
        substInsertCommands(&frame, chain);
        msg.converted.assign(reinterpret_cast<char *>(textBuf), frame.last);
        markChainRelease(chain, settings->host);
        idle = length == 0 ? idle + 1 : 0;
        readPos += length;
        out.push_back(msg);
    }
    EXPECT_LT(idle, 8) << "no progress";
    return out;
}

inline std::vector<uint16_t> lengthsOf(const std::vector<TestMessage> &messages) {
    std::vector<uint16_t> lengths;
    for (const auto &m : messages) lengths.push_back(m.length);
    return lengths;
}

#endif
