// command.cc - the host's control commands: set/get readmode, set/get
// sentences, set/get verbalise, Ms, reset.
#include <cstdint>
#include <cstring>

#include "api/instance.h"
#include "rules/context.h"

namespace {

// ORDER READ MODES: index is the ReadMode value.
constexpr char readModeNames[4][11] = {"spell", "word", "sentence", "terminator"};
// ORDER SENTENCE RULES: index is the SentenceRule value.
constexpr char sentenceRuleNames[2][7] = {"strict", "broad"};
// Index 0 off, 1 on.
constexpr char switchNames[2][4] = {"off", "on"};

// A null word never matches, so the callers can pass entries of argv without testing them first.
// The match is exact, so "Set" is not "set".
bool is(const char *word, const char *expected) { return word && std::strcmp(word, expected) == 0; }

}  // namespace

// Skips leading blanks, takes one optional sign, then reads digits up to the first other
// character: "7x" gives 7, "abc" gives 0. The text must not be null.
int32_t instParseInt32(const char *text) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    // The negative limit is one larger because INT32_MIN has no positive counterpart in 32 bits.
    // The sum is kept in 64 bits, so one more digit on top of either limit cannot overflow before
    // it is clamped.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit) value = limit;  // saturate, and stay there
    }
    return static_cast<int32_t>(negative ? -value : value);
}

int32_t instCommand(Instance *instance, uint32_t argc, const char *const *argv,
                    uint32_t resultSize, char *result) {
    if (argc == 0 || !argv || !argv[0]) return COMMAND_REFUSED;
    const char *word = argv[0];
    // Words after the third are ignored. With fewer than three the test fails and the command
    // falls through to the general "set" below, which refuses it.
    if (is(word, "set") && argc > 2 && is(argv[1], "sentences")) {
        // The sentence rule is the scanner's and outlasts texts and resets.
        if (!instance->scan) return COMMAND_REFUSED;
        for (uint8_t rule = SENT_STRICT; rule <= SENT_BROAD; ++rule)
            if (is(argv[2], sentenceRuleNames[rule])) {
                instance->scan->sentences = rule;
                return COMMAND_DONE;
            }
        return COMMAND_REFUSED;
    }
    if (is(word, "get") && argc > 1 && is(argv[1], "sentences")) {
        if (!instance->scan || !result) return COMMAND_REFUSED;
        // The comparison yields 0 or 1, so the index stays inside the table whatever the stored
        // rule is.
        const char *name = sentenceRuleNames[instance->scan->sentences == SENT_BROAD];
        // The count includes the NUL: "broad" needs 6 bytes, "strict" 7. A smaller buffer is
        // refused before anything is written to it.
        size_t n = std::strlen(name) + 1;
        if (resultSize < n) return COMMAND_REFUSED;
        std::memcpy(result, name, n);
        return COMMAND_DONE;
    }
    if (is(word, "set") && argc > 2 && is(argv[1], "verbalise")) {
        // A reading setting: it outlasts texts and resets, as the reading mode does.
        for (uint32_t on = 0; on <= 1; ++on)
            if (is(argv[2], switchNames[on]))
                return settingsSetVerbalise(instance->settings, on) == SETTINGS_SET ? COMMAND_DONE
                                                                                   : COMMAND_REFUSED;
        return COMMAND_REFUSED;
    }
    if (is(word, "get") && argc > 1 && is(argv[1], "verbalise")) {
        if (!instance->settings || !result) return COMMAND_REFUSED;
        const char *name = switchNames[settingsGetVerbalise(instance->settings) != 0];
        size_t n = std::strlen(name) + 1;
        if (resultSize < n) return COMMAND_REFUSED;
        std::memcpy(result, name, n);
        return COMMAND_DONE;
    }
    // Must come after the two specific "set" commands, since it refuses every setting name but
    // readmode.
    if (is(word, "set")) {
        if (argc <= 2 || !is(argv[1], "readmode") || !argv[2]) return COMMAND_REFUSED;
        for (uint32_t mode = RM_SPELL; mode <= RM_TERMINATOR; ++mode) {
            if (!is(argv[2], readModeNames[mode])) continue;
            bool set = settingsSetReadMode(instance->settings, mode) == SETTINGS_SET;
            return set ? COMMAND_DONE : COMMAND_REFUSED;
        }
        return COMMAND_REFUSED;
    }
    if (is(word, "Ms")) {
        if (argc != 2 || !argv[1]) return COMMAND_REFUSED;
        // The cast keeps the bit pattern, so "-5" becomes the mask 0xFFFFFFFB.
        uint32_t mask = static_cast<uint32_t>(instParseInt32(argv[1]));
        return settingsSetItemMask(instance->settings, mask) == SETTINGS_SET ? COMMAND_DONE : COMMAND_REFUSED;
    }
    if (is(word, "get")) {
        // Eleven bytes are required whatever the mode, enough for the longest name, "terminator",
        // and its NUL.
        if (argc <= 1 || !is(argv[1], "readmode") || resultSize < 11 || !result) return COMMAND_REFUSED;
        int32_t mode = settingsGetReadMode(instance->settings);
        // The range test keeps a mode outside the table from indexing it; "unknown" also fits in
        // the eleven bytes.
        const char *name = mode >= 0 && mode <= RM_TERMINATOR ? readModeNames[mode] : "unknown";
        std::memcpy(result, name, std::strlen(name) + 1);
        return COMMAND_DONE;
    }
    if (is(word, "reset")) return instReset(instance);
    return COMMAND_REFUSED;
}
