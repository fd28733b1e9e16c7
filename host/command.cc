// command.cc - the host's control commands: set/get readmode, set/get
// sentences, Ms, reset.
#include <cstdint>
#include <cstring>

#include "host/instance.h"
#include "rules/context.h"

namespace {

// ORDER READ MODES: index is the ReadMode value.
constexpr char readModeNames[4][11] = {"spell", "word", "sentence", "terminator"};
// ORDER SENTENCE RULES: index is the SentenceRule value.
constexpr char sentenceRuleNames[2][7] = {"strict", "broad"};

// A null word matches nothing, so a null entry in argv ends in a refusal instead of reaching
// strcmp.
bool is(const char *word, const char *expected) { return word && std::strcmp(word, expected) == 0; }

}  // namespace

// text must not be null. Text without digits gives 0, and parsing stops at the first other byte,
// so "12x" gives 12.
int32_t instParseInt32(const char *text) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    // Digits build up as a positive magnitude, so a negative number may reach one more than a
    // positive one.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Clamping after each digit keeps the next multiplication far inside 64 bits: 2147483647
        // followed by a 9 makes 21474836479, which is clamped again.
        if (value > limit) value = limit;  // saturate, and stay there
    }
    return static_cast<int32_t>(negative ? -value : value);
}

int32_t instCommand(TpInstance *instance, uint32_t argc, const char *const *argv,
                    uint32_t resultSize, char *result) {
    if (argc == 0 || !argv || !argv[0]) return -1;
    const char *word = argv[0];
    // Both sentences forms are tested before the general set and get branches, which refuse
    // everything but readmode.
    if (is(word, "set") && argc > 2 && is(argv[1], "sentences")) {
        // The sentence rule is the scanner's and outlasts texts and resets.
        if (!instance->scan) return -1;
        for (uint8_t rule = SENT_STRICT; rule <= SENT_BROAD; ++rule)
            if (is(argv[2], sentenceRuleNames[rule])) {
                instance->scan->sentences = rule;
                return 0;
            }
        return -1;
    }
    if (is(word, "get") && argc > 1 && is(argv[1], "sentences")) {
        if (!instance->scan || !result) return -1;
        const char *name = sentenceRuleNames[instance->scan->sentences == SENT_BROAD];
        // The size needed depends on the name and counts its NUL: 7 bytes for "strict", 6 for
        // "broad".
        size_t n = std::strlen(name) + 1;
        if (resultSize < n) return -1;
        std::memcpy(result, name, n);
        return 0;
    }
    if (is(word, "set")) {
        if (argc <= 2 || !is(argv[1], "readmode") || !argv[2]) return -1;
        for (uint32_t mode = 0; mode < 4; ++mode)
            if (is(argv[2], readModeNames[mode]))
                return settingsSetReadMode(instance->settings, mode) == 0 ? 0 : -1;
        return -1;
    }
    if (is(word, "Ms")) {
        if (argc != 2 || !argv[1]) return -1;
        // The cast keeps the bit pattern, so "Ms -1" passes 0xFFFFFFFF, while "Ms 4294967295"
        // saturates first and passes 0x7FFFFFFF.
        return settingsSetItemMask(instance->settings,
                                   static_cast<uint32_t>(instParseInt32(argv[1]))) == 0 ? 0 : -1;
    }
    if (is(word, "get")) {
        // 11 bytes hold "terminator" and its NUL, the longest answer; this much room is required
        // even when the current name is shorter.
        if (argc <= 1 || !is(argv[1], "readmode") || resultSize < 11 || !result) return -1;
        int32_t mode = settingsGetReadMode(instance->settings);
        const char *name = mode >= 0 && mode <= RM_TERMINATOR ? readModeNames[mode] : "unknown";
        std::memcpy(result, name, std::strlen(name) + 1);
        return 0;
    }
    if (is(word, "reset")) return instReset(instance);
    return -1;
}
