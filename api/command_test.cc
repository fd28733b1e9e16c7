// Tests of the host's control commands.
#include <climits>
#include <cstring>
#include <vector>

#include "api/instance.h"
#include "koravel.h"
#include "testhost/fixture.h"

namespace {

// Opens one instance for each test and drives it through the exported functions, so the helpers
// expect KV_ results.
class CommandTest : public HostTest {
protected:
    // A failed open is fatal here, so the test body does not run without a usable handle.
    void SetUp() override { handle = host.open(); ASSERT_GT(handle, 0); }
    void TearDown() override {
        EXPECT_EQ(KV_OK, stdClose(handle));
        HostTest::TearDown();
    }
    // Taking the vector by value lets a test write the command as a braced list. By default there
    // is no result buffer, which suits the commands that answer nothing.
    int32_t run(std::vector<const char *> argv, uint32_t resultSize = 0, char *result = nullptr) {
        return stdCommand(handle, static_cast<uint32_t>(argv.size()), argv.data(), resultSize, result);
    }
    std::string readMode() {
        // Exactly the smallest size that "get readmode" accepts.
        char answer[11];
        EXPECT_EQ(KV_OK, run({"get", "readmode"}, sizeof answer, answer));
        return answer;
    }
    // The answer to "get" key.
    std::string setting(const char *key) {
        char answer[16];
        EXPECT_EQ(KV_OK, run({"get", key}, sizeof answer, answer));
        return answer;
    }
    // A whole text read through.
    void readText(const char *text) {
        host.feed(text);
        // The entries start out null, so the module attaches its own buffers, which are handed
        // back after the loop.
        MessageBlock block{};
        block.slots = 2;
        OutputItem *items = nullptr;
        // Any result but KV_OK stops the loop, a failure as well as the end of the text; the
        // callers check only the setting afterwards.
        while (stdGetMessage(handle, &block, &items) == KV_OK) {
        }
        host.freeAttached(&block);
        host.freeItems();
    }
    struct SetCase {
        std::vector<const char *> argv;
        int32_t result;
        const char *after;
    };
    // Each command of cases in turn, and the setting key after it.
    void runCases(const char *key, const std::vector<SetCase> &cases) {
        // The cases share one instance and build on each other: a refused command is expected to
        // leave the value set by the case before it.
        for (const SetCase &c : cases) {
            SCOPED_TRACE(c.argv.size() > 2 ? c.argv[2] : c.argv[0]);
            EXPECT_EQ(c.result, run(c.argv));
            EXPECT_EQ(c.after, setting(key));
        }
    }
    int32_t handle = 0;
};

}  // namespace

TEST_F(CommandTest, ReadModes) {
    // The mode of a fresh instance, before any command.
    EXPECT_EQ("sentence", readMode());
    struct Case {
        std::vector<const char *> argv;
        int32_t result;
        const char *after;
    } cases[] = {
        {{"set", "readmode", "word"}, KV_OK, "word"},
        {{"set", "readmode", "spell"}, KV_OK, "spell"},
        {{"set", "readmode", "terminator", "extra"}, KV_OK, "terminator"},
        {{"set", "readmode", "Word"}, KV_E_FAILED, "terminator"},
        {{"SET", "readmode", "word"}, KV_E_FAILED, "terminator"},
        {{"set", "readmode"}, KV_E_FAILED, "terminator"},
        {{"set", "mode", "word"}, KV_E_FAILED, "terminator"},
        {{"set", "readmode", "sentence"}, KV_OK, "sentence"},
    };
    // Order matters: the four refused cases expect "terminator" because the last accepted command
    // set it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argv[0]);
        EXPECT_EQ(c.result, run(c.argv));
        EXPECT_EQ(c.after, readMode());
    }
}

TEST_F(CommandTest, GetNeedsElevenBytes) {
    char answer[16];
    std::memset(answer, '#', sizeof answer);
    // "sentence" and its NUL take only 9 bytes, yet 10 are refused, because the limit is fixed by
    // the longest name. The '#' still in place shows that a refusal writes nothing.
    EXPECT_EQ(KV_E_FAILED, run({"get", "readmode"}, 10, answer));
    EXPECT_EQ('#', answer[0]);
    EXPECT_EQ(KV_E_FAILED, run({"get"}, 16, answer));
    EXPECT_EQ(KV_E_FAILED, run({"get", "mask"}, 16, answer));
    EXPECT_EQ(KV_OK, run({"get", "readmode"}, 11, answer));
    EXPECT_STREQ("sentence", answer);
}

TEST_F(CommandTest, ItemMask) {
    // A separate instance, created directly, gives the test access to the settings, where the mask
    // can be read back; the tested commands have no "get" for it.
    Instance *probe = instCreate(host.functions(), host.data(), 7);
    ASSERT_NE(nullptr, probe);
    struct Case {
        std::vector<const char *> argv;
        int32_t result;
        uint32_t mask;
    } cases[] = {
        {{"Ms", "65535"}, COMMAND_DONE, 0xFFFF},
        {{"Ms", "  +12"}, COMMAND_DONE, 12},
        {{"Ms", "abc"}, COMMAND_DONE, 0},
        {{"Ms", "7x"}, COMMAND_DONE, 7},
        {{"Ms", "-5"}, COMMAND_DONE, 0xFFFFFFFBu},
        {{"Ms", "99999999999"}, COMMAND_DONE, static_cast<uint32_t>(INT32_MAX)},  // saturates on every build
        {{"Ms", "-99999999999"}, COMMAND_DONE, static_cast<uint32_t>(INT32_MIN)},
        {{"Ms", "1", "2"}, COMMAND_REFUSED, static_cast<uint32_t>(INT32_MIN)},
        {{"Ms"}, COMMAND_REFUSED, static_cast<uint32_t>(INT32_MIN)},
    };
    // The mask carries over from row to row. The two refused rows, one with an extra word and one
    // with no number, therefore expect the INT32_MIN pattern left by the saturated row above them.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "none");
        // Calls the command function itself rather than the exported one, so the expected results
        // are COMMAND_ values.
        EXPECT_EQ(c.result, instCommand(probe, static_cast<uint32_t>(c.argv.size()), c.argv.data(), 0, nullptr));
        EXPECT_EQ(c.mask, settingsGetItemMask(probe->settings));
    }
    instDestroy(&probe);
}

TEST_F(CommandTest, ResetAndUnknownWords) {
    // Words after "reset" are ignored, unlike those after "Ms".
    EXPECT_EQ(KV_OK, run({"reset", "ignored"}));
    EXPECT_EQ("sentence", readMode());
    EXPECT_EQ(KV_E_FAILED, run({"Reset"}));
    EXPECT_EQ(KV_E_FAILED, run({"hello"}));
    // No words at all: the null argv must be refused without being read.
    EXPECT_EQ(KV_E_FAILED, stdCommand(handle, 0, nullptr, 0, nullptr));
}

// The sentence rule: strict by default, refused names change nothing, and
// the setting outlasts a reset and a whole text.
TEST_F(CommandTest, SentenceRules) {
    EXPECT_EQ("strict", setting("sentences"));
    // The reset is run while the rule is "broad", not the default, so a reset that restored the
    // default would show.
    runCases("sentences", {
        {{"set", "sentences", "broad"}, KV_OK, "broad"},
        {{"set", "sentences", "Strict"}, KV_E_FAILED, "broad"},
        {{"set", "sentences", "loose"}, KV_E_FAILED, "broad"},
        {{"set", "sentences"}, KV_E_FAILED, "broad"},
        {{"reset"}, KV_OK, "broad"},
        {{"set", "sentences", "strict"}, KV_OK, "strict"},
        {{"set", "sentences", "broad", "extra"}, KV_OK, "broad"},
    });
    char small[5];  // "broad" and its NUL do not fit
    EXPECT_EQ(KV_E_FAILED, run({"get", "sentences"}, sizeof small, small));
    // The rule is "broad" at this point, set by the last case, so reading a text to its end must
    // leave it there.
    readText("Un. 2 deux.");
    EXPECT_EQ("broad", setting("sentences"));
}

// Verbalisation: off by default, only "on" and "off" accepted, and the
// setting outlasts a reset and a whole text.
TEST_F(CommandTest, VerbaliseSwitch) {
    EXPECT_EQ("off", setting("verbalise"));
    // "1" is refused because the argument is compared with the two names and never parsed as a
    // number.
    runCases("verbalise", {
        {{"set", "verbalise", "on"}, KV_OK, "on"},
        {{"set", "verbalise", "On"}, KV_E_FAILED, "on"},
        {{"set", "verbalise", "1"}, KV_E_FAILED, "on"},
        {{"set", "verbalise"}, KV_E_FAILED, "on"},
        {{"reset"}, KV_OK, "on"},
        {{"set", "verbalise", "off"}, KV_OK, "off"},
        {{"set", "verbalise", "on", "extra"}, KV_OK, "on"},
    });
    char small[2];  // "on" and its NUL do not fit
    EXPECT_EQ(KV_E_FAILED, run({"get", "verbalise"}, sizeof small, small));
    // Verbalisation is on here and the text holds a digit, so the setting is checked after a text
    // with a number in it.
    readText("Un. 2 deux.");
    EXPECT_EQ("on", setting("verbalise"));
}
