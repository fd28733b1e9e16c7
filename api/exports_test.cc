// Tests of the exported entry points, the instance table and the services
// handed over at open.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api/instance.h"
#include "koravel.h"
#include "testhost/fixture.h"

namespace {

// Remembers the handles a test opens. The instance table outlives each test, so an instance left
// open would keep its slot and shift the handle numbers that later tests expect.
class ExportsTest : public HostTest {
protected:
    void TearDown() override {
        // These instances live on the services of host, so they are closed before the base class
        // takes its own part down.
        for (int32_t h : open_) stdClose(h);
        HostTest::TearDown();
    }
    int32_t openOne() {
        int32_t h = host.open();
        // Only a positive result is a handle; a refused open must not reach stdClose in TearDown.
        if (h > 0) open_.push_back(h);
        return h;
    }
    // Takes h off the list as well, so that TearDown does not close it a second time. h must have
    // come from openOne: erasing at end() is undefined.
    void closeOne(int32_t h) {
        EXPECT_EQ(KV_OK, stdClose(h));
        open_.erase(std::find(open_.begin(), open_.end(), h));
    }
    std::vector<int32_t> open_;
};

}  // namespace

TEST_F(ExportsTest, HandlesThatNameNoInstance) {
    int32_t closed = openOne();
    ASSERT_GT(closed, 0);
    closeOne(closed);
    MessageBlock block{};
    block.slots = 2;
    OutputItem *items = nullptr;
    const char *argv[] = {"reset"};
    // 0 and 65 lie just outside the range, and -1 turns into 4294967295 once unsigned. The closed
    // handle is within range and is refused only because its slot was emptied.
    for (int32_t h : {0, 65, -1, closed}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(KV_E_HANDLE, stdClose(h));
        EXPECT_EQ(KV_E_HANDLE, stdSetResources(h, host.functions(), host.data(), 7));
        EXPECT_EQ(KV_E_HANDLE, stdCommand(h, 1, argv, 0, nullptr));
        EXPECT_EQ(KV_E_HANDLE, stdGetMessage(h, &block, &items));
    }
}

TEST_F(ExportsTest, SixtyFourInstancesThenTheFreedHandleFirst) {
    // stdOpen fills the lowest empty slot, so an empty table gives 1, 2, 3 and so on up to the
    // limit.
    for (int32_t expected = 1; expected <= MAX_INSTANCES; ++expected) ASSERT_EQ(expected, openOne());
    int32_t out = 0;
    EXPECT_EQ(KV_E_OPEN, host.open(&out));
    EXPECT_EQ(2, out);  // the property is answered even when no slot is free
    closeOne(17);
    // Slot 16 is the only empty one, so the search passes over the sixteen before it and returns
    // 16 + 1.
    EXPECT_EQ(17, openOne());
    while (!open_.empty()) closeOne(open_.back());
    EXPECT_EQ(1, openOne());
}

TEST_F(ExportsTest, RefusedServices) {
    struct Case {
        const char *what;
        int drop;        // service removed, or -1
        // Only the low byte counts: 256 & 0xFF is 0 and is refused, while 20 is enough.
        uint32_t count;  // entries handed over
        // 1 stands for success with whatever handle comes back, not for handle 1.
        int32_t result;
    } cases[] = {
        {"no allocation service", SVC_ALLOC, 7, KV_E_OPEN},
        {"no release service", SVC_RELEASE, 7, KV_E_OPEN},
        {"no read service", SVC_READ, 7, KV_E_OPEN},
        {"count 6", -1, 6, KV_E_OPEN},
        {"count 256 (low byte 0)", -1, 256, KV_E_OPEN},
        {"count 7 without lookup", SVC_LOOKUP, 7, 1},
        {"count 20", -1, 20, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestHost h;
        if (c.drop >= 0) h.dropService(c.drop);
        h.count = c.count;
        int32_t out = 0;
        int32_t handle = h.open(&out);
        // The interface property is answered before an instance is tried, so out is set in the
        // refused cases too.
        EXPECT_EQ(2, out);
        if (c.result == 1) {
            EXPECT_GT(handle, 0);
            EXPECT_EQ(KV_OK, stdClose(handle));
        } else {
            EXPECT_EQ(c.result, handle);
        }
        // A missing read service is noticed only after the record was allocated, so instCreate has
        // to give that block back. The other refusals come before anything is allocated.
        EXPECT_EQ(0u, h.outstanding());
    }
}

// A missing out pointer or service arrays must not be dereferenced.
TEST_F(ExportsTest, NullArgumentsAreRefused) {
    int32_t h = stdOpen(nullptr, host.functions(), host.data(), 7, nullptr, nullptr);
    ASSERT_GT(h, 0);
    open_.push_back(h);
    int32_t out = 0;
    EXPECT_EQ(KV_E_OPEN, stdOpen(&out, nullptr, host.data(), 7, nullptr, nullptr));
    EXPECT_EQ(KV_E_OPEN, stdOpen(&out, host.functions(), nullptr, 7, nullptr, nullptr));
    // The refusal comes before any service is copied, so h keeps the ones it was opened with.
    EXPECT_EQ(KV_E_INCOMPLETE, stdSetResources(h, nullptr, host.data(), 7));
    EXPECT_EQ(KV_E_FAILED, stdCommand(h, 2, nullptr, 16, nullptr));
    const char *get[] = {"get", "readmode"};
    EXPECT_EQ(KV_E_FAILED, stdCommand(h, 2, get, 16, nullptr));
    // The count promises three arguments but two of the pointers are null, so a check of argv
    // alone would not be enough.
    const char *half[] = {"set", nullptr, nullptr};
    EXPECT_EQ(KV_E_FAILED, stdCommand(h, 3, half, 0, nullptr));
}

TEST_F(ExportsTest, CopiesAtMostFifteenServices) {
    KvService fns[20];
    void *data[20];
    std::memcpy(fns, host.functions(), sizeof(KvService) * HOST_SERVICE_SLOTS);
    std::memcpy(data, host.data(), sizeof(void *) * HOST_SERVICE_SLOTS);
    // Fills the entries beyond what an instance can hold, so that all 20 handed over are set.
    for (int i = HOST_SERVICE_SLOTS; i < 20; ++i) {
        fns[i] = host.functions()[SVC_READ];
        data[i] = &fns;
    }
    // Created without stdOpen so that its fields can be read. It has no handle, and TearDown will
    // not release it.
    Instance *instance = instCreate(fns, data, 20);
    ASSERT_NE(nullptr, instance);
    for (int i = 0; i < HOST_SERVICE_SLOTS; ++i) EXPECT_EQ(fns[i], instance->host.fn[i]);
    instDestroy(&instance);
    instance = instCreate(fns, data, 9);
    ASSERT_NE(nullptr, instance);
    // The record is not zeroed when allocated, so the slots from the count on have to be set to
    // null explicitly.
    for (int i = 9; i < HOST_SERVICE_SLOTS; ++i) {
        EXPECT_EQ(nullptr, instance->host.fn[i]);
        EXPECT_EQ(nullptr, instance->host.data[i]);
    }
    instDestroy(&instance);
    EXPECT_EQ(nullptr, instance);
}

TEST_F(ExportsTest, NewInstanceDefaults) {
    Instance *instance = instCreate(host.functions(), host.data(), 7);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(ST_READY, instance->state);
    EXPECT_EQ(nullptr, instance->pendingText);
    EXPECT_EQ(nullptr, instance->marks.head);
    int32_t scanMode, spell, pron, readMode;
    settingsGetModes(instance->settings, &scanMode, &spell, &pron, &readMode);
    EXPECT_EQ(16, scanMode);
    EXPECT_EQ(0, spell);
    EXPECT_EQ(0, pron);
    EXPECT_EQ(RM_SENTENCE, readMode);
    // Of the low sixteen bits, only bits 1 and 2 are off.
    EXPECT_EQ(0xFFF9u, settingsGetItemMask(instance->settings));
    instDestroy(&instance);
}

TEST_F(ExportsTest, EveryRefusedCreationReleasesWhatItGot) {
    // Fail each allocation of a creation in turn: the creation fails cleanly.
    TestHost probe;
    int32_t h = probe.open();
    ASSERT_GT(h, 0);
    // Counts what one successful open allocates, so the loop below follows along when a creation
    // needs more or fewer blocks.
    size_t total = probe.allocations();
    stdClose(h);
    for (size_t k = 1; k <= total; ++k) {
        SCOPED_TRACE(k);
        TestHost failing;
        failing.failAt = static_cast<long>(k);
        failing.failFrom = true;  // otherwise the next free slot's attempt succeeds
        EXPECT_EQ(KV_E_OPEN, failing.open());
        EXPECT_EQ(0u, failing.outstanding());
    }
}

TEST_F(ExportsTest, ServicesReplacedBetweenTexts) {
    int32_t h = openOne();
    // This host is gone before TearDown closes h, so the test must end with the services of host
    // installed again.
    TestHost other;
    EXPECT_EQ(KV_OK, stdSetResources(h, other.functions(), other.data(), 7));
    EXPECT_EQ(KV_E_INCOMPLETE, stdSetResources(h, other.functions(), other.data(), 6));
    // The last service in the required range, which checks that the search for missing ones runs
    // to its end.
    other.dropService(SVC_ITEM_SPARE);
    EXPECT_EQ(KV_E_INCOMPLETE, stdSetResources(h, other.functions(), other.data(), 7));
    // The records allocated through the first host go back through it even
    // though the second one is installed: both hosts here free with malloc's free.
    EXPECT_EQ(KV_OK, stdSetResources(h, host.functions(), host.data(), 7));
}

TEST_F(ExportsTest, VersionAndCodeBlock) {
    const char *banner = stdVers();
    EXPECT_EQ(banner, stdVers());
    std::string text(banner);
    EXPECT_EQ(0u, text.find("KELVO V2.03\n"));
    EXPECT_EQ(text.size() - 2, text.rfind("\n\n"));
    EXPECT_EQ(5, std::count(text.begin(), text.end(), '\n'));  // four lines and the empty one
    char dest[40];
    // The fill value shows which bytes were written: 32 of code and the NUL at index 32.
    std::memset(dest, 0x5A, sizeof dest);
    EXPECT_EQ(dest, TtsEgGetCodeInfo(dest));
    EXPECT_EQ(0, dest[32]);
    EXPECT_EQ(0x5A, dest[33]);  // exactly 33 bytes written
}

TEST_F(ExportsTest, PropertyQuery) {
    struct Case {
        int32_t property;
        // Capacity going in, and on success the answer's length with its NUL coming out.
        // "Windows-1252" has 12 characters, so 13 is enough and 12 gives -1.
        uint16_t size;
        int32_t result;
        const char *answer;
    } cases[] = {
        {1, 16, 0, "2"},    {2, 16, 0, "1280"}, {5, 16, 0, "1024"}, {7, 16, 0, "1280"},
        {8, 13, 0, "Windows-1252"}, {8, 12, -1, nullptr}, {3, 16, -2, nullptr}, {0, 16, -2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.property);
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        char *answer = buffer;
        uint16_t length = c.size;
        EXPECT_EQ(c.result, hostQueryProperty(c.property, &answer, &length, nullptr, nullptr));
        if (c.answer) {
            EXPECT_STREQ(c.answer, buffer);
            EXPECT_EQ(std::strlen(c.answer) + 1, length);
        } else {
            // A refused query leaves both the length and the buffer as they were.
            EXPECT_EQ(c.size, length);
            EXPECT_EQ('#', buffer[0]);
        }
    }
    // Without a buffer the answer is allocated for the caller, with kind 3.
    char *answer = nullptr;
    uint16_t length = 0;
    auto alloc = reinterpret_cast<KvAllocFn>(host.functions()[SVC_ALLOC]);
    ASSERT_EQ(0, hostQueryProperty(8, &answer, &length, alloc, host.data()[SVC_ALLOC]));
    EXPECT_STREQ("Windows-1252", answer);
    EXPECT_EQ(13, length);
    host.releaseHostBlock(answer);
    answer = nullptr;
    // With neither a buffer nor an allocator there is nowhere to put the answer, so even a known
    // property is refused.
    EXPECT_EQ(-2, hostQueryProperty(8, &answer, &length, nullptr, nullptr));
}
