// Tests that the output does not depend on how the host delivers the input
// (read sizes, "nothing now" answers, buffers) nor on other instances running
// at the same time.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testhost/stress_run.h"
#include "testhost/stress_texts.h"
#include "koravel.h"
#include "testhost/fixture.h"

namespace {

// How a host serves its input.
struct Delivery {
    const char *what;
    uint32_t largest;    // most bytes per read; 0 as many as asked
    bool randomSizes;    // sizes drawn from 1..largest
    uint32_t notNowPct;  // chance of a "nothing now" answer before a read
};

// Reads the text by a delivery, with a fixed seed.
struct Feeder {
    std::string text;
    Delivery how;
    size_t offset = 0;
    std::mt19937 rng{12345};
    int32_t operator()(uint8_t *dest, uint32_t *count) {
        if (how.notNowPct && rng() % 100 < how.notNowPct) {
            *count = 0;
            return KV_E_NOT_YET;
        }
        size_t room = *count;
        if (how.largest) room = std::min<size_t>(room, how.randomSizes ? 1 + rng() % how.largest : how.largest);
        size_t n = std::min(room, text.size() - offset);
        std::memcpy(dest, text.data() + offset, n);
        offset += n;
        *count = static_cast<uint32_t>(n);
        return 0;
    }
};

// Everything one text gives on one instance of its own host.
struct Output {
    std::vector<stress::Message> messages;
    std::string fault;
    bool ended = false;
};

void prepare(TestHost &h, const std::string &text, const Delivery &how,
             std::shared_ptr<Feeder> &feeder) {
    feeder = std::make_shared<Feeder>();
    feeder->text = text;
    feeder->how = how;
    h.readHook = [f = feeder](uint8_t *dest, uint32_t *count) { return (*f)(dest, count); };
    h.dict = stress::richDictionary();
}

Output readAll(const std::string &text, const Delivery &how,
               stress::BufferMode mode = stress::HOST_BUFFERS, uint32_t mask = 0xFFFF) {
    Output o;
    TestHost h;
    std::shared_ptr<Feeder> feeder;
    prepare(h, text, how, feeder);
    int32_t handle = h.open();
    if (handle <= 0) {
        o.fault = "open failed";
        return o;
    }
    std::string m = std::to_string(mask);
    const char *ms[] = {"Ms", m.c_str()};
    stdCommand(handle, 2, ms, 0, nullptr);
    {
        stress::TextRun run(h, handle, mode);
        o.ended = run.run();
        o.fault = run.fault;
        o.messages = std::move(run.messages);
    }
    stdClose(handle);
    if (h.outstanding()) o.fault += " outstanding blocks";
    return o;
}

// Texts without Ctrl-Z (dropped at the end of a read, so their place matters).
std::vector<std::string> texts() {
    return {stress::richSample(), stress::frenchText(6000, 7),
            std::string("\x1b\\PRN=un peu long\r\n\tavec des lignes\\ et \x1b\\RATE = 3 \\fin"),
            std::string(700, 'x') + " et " + std::string(300, '9') + ". Fin"};
}

void expectSame(const Output &ref, const Output &got) {
    EXPECT_TRUE(got.ended);
    EXPECT_EQ("", got.fault);
    ASSERT_EQ(ref.messages.size(), got.messages.size());
    for (size_t i = 0; i < ref.messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ref.messages[i].text, got.messages[i].text);
        EXPECT_TRUE(ref.messages[i] == got.messages[i]);
    }
}

class Equivalence : public HostTest {};

}  // namespace

TEST_F(Equivalence, ReadSizesAndNothingNow) {
    const Delivery deliveries[] = {
        {"one byte", 1, false, 0},
        {"two bytes", 2, false, 0},
        {"random sizes", 97, true, 0},
        {"random large sizes", 1024, true, 0},
        {"one byte, nothing now often", 1, false, 40},
        {"random sizes, nothing now", 31, true, 25},
        {"all at once, nothing now", 0, false, 50},
    };
    for (const std::string &text : texts()) {
        Output ref = readAll(text, {"all at once", 0, false, 0});
        ASSERT_TRUE(ref.ended);
        ASSERT_EQ("", ref.fault);
        ASSERT_FALSE(ref.messages.empty());
        for (const Delivery &d : deliveries) {
            SCOPED_TRACE(d.what);
            expectSame(ref, readAll(text, d));
        }
        SCOPED_TRACE("buffers attached by the module");
        expectSame(ref, readAll(text, {"random", 13, true, 10}, stress::MODULE_BUFFERS));
    }
}

// Instances share the module's tables; the output of one must not depend on
// what the others are doing.
TEST_F(Equivalence, SixtyFourInstancesInterleaved) {
    constexpr int N = MAX_INSTANCES;
    std::vector<std::string> text(N);
    std::vector<Output> alone(N);
    for (int i = 0; i < N; ++i) {
        text[i] = i % 8 == 0 ? stress::richSample() : stress::frenchText(1500 + 37 * i, 100 + i);
        alone[i] = readAll(text[i], {"random", 50, true, 10});
        ASSERT_TRUE(alone[i].ended);
    }
    std::vector<std::unique_ptr<TestHost>> hosts(N);
    std::vector<std::shared_ptr<Feeder>> feeders(N);
    std::vector<std::unique_ptr<stress::TextRun>> runs(N);
    std::vector<int32_t> handles(N);
    for (int i = 0; i < N; ++i) {
        hosts[i] = std::make_unique<TestHost>();
        prepare(*hosts[i], text[i], {"random", 50, true, 10}, feeders[i]);
        handles[i] = hosts[i]->open();
        ASSERT_EQ(i + 1, handles[i]);
        const char *ms[] = {"Ms", "65535"};
        stdCommand(handles[i], 2, ms, 0, nullptr);
        runs[i] = std::make_unique<stress::TextRun>(*hosts[i], handles[i]);
    }
    std::mt19937 rng(99);
    size_t active = N;
    while (active) {
        int i = static_cast<int>(rng() % N);
        if (runs[i]->finished) continue;
        if (!runs[i]->step()) --active;
    }
    for (int i = 0; i < N; ++i) {
        SCOPED_TRACE(i);
        Output o;
        o.ended = runs[i]->last == KV_E_TEXT_END && !runs[i]->endless;
        o.fault = runs[i]->fault;
        o.messages = std::move(runs[i]->messages);
        expectSame(alone[i], o);
        runs[i].reset();
        EXPECT_EQ(KV_OK, stdClose(handles[i]));
        EXPECT_EQ(0u, hosts[i]->outstanding());
    }
}
