// dense_test.cc - the dense table and the fast path against the walk over
// flex's compressed tables, which they must follow exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/rule_ids.h"
#include "scanner/tables.h"
#include "testhost/stress_texts.h"

namespace {

// One transition over flex's compressed tables: the default chain, with the
// template states' meta classes (the layout scanner/tables.h describes).
int32_t scanNextState(const ScanTables *t, int32_t s, uint32_t c) {
    while (t->chk[t->base[s] + c] != s) {
        s = t->def[s];
        if (s >= t->firstTemplate) c = t->meta[c];
    }
    return t->nxt[t->base[s] + c];
}

struct Match {
    int32_t action;
    int32_t length;
    bool operator==(const Match &o) const { return action == o.action && length == o.length; }
};

std::ostream &operator<<(std::ostream &os, const Match &m) {
    return os << "action " << m.action << " over " << m.length << " bytes";
}

// The engine's longest match from the start state of condition over the
// compressed tables; text ends in the buffer's two NUL marks.
Match walk(const ScanTables &t, int32_t condition, const char *text) {
    int32_t s = 1 + 2 * condition, acceptState = 0;
    const char *cp = text, *acceptPos = text;
    do {
        if (t.accept[s]) {
            acceptState = s;
            acceptPos = cp;
        }
        s = scanNextState(&t, s, t.ec[static_cast<uint8_t>(*cp)]);
        ++cp;
    } while (t.base[s] != t.jamBase);
    if (!t.accept[s]) {
        s = acceptState;
        cp = acceptPos;
    }
    return {t.accept[s], static_cast<int32_t>(cp - text)};
}

// What the fast path claims from the byte flags and the one-byte tokens
// alone, in the engine's order, or {0, 0}.
Match fast(const ScanFastPath &f, const char *text) {
    auto byte = [&](int32_t i) { return static_cast<uint8_t>(text[i]); };
    if (f.bytes) {
        auto flags = [&](int32_t i) { return f.bytes[byte(i)]; };
        int32_t n = 0;
        while (flags(n) & FAST_RUN) ++n;
        if (n > 0) {
            if (flags(n) & FAST_RUN_END) return {f.runAction, n};
            if ((flags(n) & FAST_PUNCT) && (flags(n + 1) & FAST_AFTER_PUNCT)) return {f.punctAction, n + 1};
        } else if ((flags(0) & FAST_BLANK) && (flags(1) & FAST_AFTER_BLANK)) {
            return {f.blankAction, 1};
        }
    }
    const ScanOneByte &o = *f.oneByte;
    uint32_t one = o.single[byte(0)];
    if (!one) return {0, 0};
    uint32_t need = (one >> SCAN_SINGLE_FOLLOW_SHIFT) & SCAN_SINGLE_SETS;
    if (need && !(o.follow[byte(1)] & need)) {
        uint32_t second = (one >> SCAN_SINGLE_SECOND_SHIFT) & o.second[byte(1)];
        if (!second || !(o.third[byte(2)] & second)) return {0, 0};
    }
    return {static_cast<int32_t>(one & SCAN_SINGLE_ACTION), 1};
}

TEST(DenseTable, EveryEntryIsTheWalkOverTheCompressedTables) {
    ScanTables t = rulesTables();
    int32_t compared = 0;
    for (int32_t s = 1; s < t.stateCount; ++s) {
        if (t.base[s] == t.jamBase) continue;  // final: its row is never read
        for (int b = 0; b < 256; ++b) {
            int32_t n = scanNextState(&t, s, t.ec[b]);
            uint16_t e = t.dense[s * 256 + b];
            ASSERT_EQ(n, e & SCAN_DENSE_STATE) << "state " << s << " byte " << b;
            ASSERT_EQ(t.accept[n] != 0, (e & SCAN_DENSE_ACCEPTING) != 0) << "state " << s << " byte " << b;
            ASSERT_EQ(t.base[n] == t.jamBase, (e & SCAN_DENSE_FINAL) != 0) << "state " << s << " byte " << b;
            ++compared;
        }
    }
    EXPECT_GT(compared, 256 * 300);
}

// Every input of three bytes (one byte of each class stands for its class:
// the flags and one-byte tokens are checked to be the same across a class)
// in every condition: what the fast path claims is the longest match.
TEST(FastPath, AgreesWithTheLongestMatchOnEveryShortInput) {
    ScanTables t = rulesTables();
    std::vector<char> reps;  // one byte of each class
    std::vector<int> seen(256, -1);
    for (int b = 0; b < 256; ++b)
        if (seen[t.ec[b]] < 0) {
            seen[t.ec[b]] = b;
            reps.push_back(static_cast<char>(b));
        }
    int32_t running = 0;
    for (int32_t cond = 0; cond < SC_COUNT; ++cond) {
        const ScanFastPath &f = t.fast[cond];
        ASSERT_TRUE(f.oneByte) << "condition " << cond;
        const ScanOneByte &o = *f.oneByte;
        EXPECT_EQ(0u, o.single[0]) << "the end-of-buffer mark is no token";
        EXPECT_EQ(0, o.follow[0] | o.second[0] | o.third[0]) << "the end-of-buffer mark follows no token";
        for (int b = 0; b < 256; ++b) {
            if (f.bytes) {
                ASSERT_EQ(f.bytes[b], f.bytes[seen[t.ec[b]]]) << "byte " << b;
            }
            ASSERT_EQ(o.single[b], o.single[seen[t.ec[b]]]) << "condition " << cond << " byte " << b;
            ASSERT_EQ(o.follow[b], o.follow[seen[t.ec[b]]]) << "condition " << cond << " byte " << b;
            ASSERT_EQ(o.second[b], o.second[seen[t.ec[b]]]) << "condition " << cond << " byte " << b;
            ASSERT_EQ(o.third[b], o.third[seen[t.ec[b]]]) << "condition " << cond << " byte " << b;
        }
        running += f.bytes != nullptr;
        int32_t runs = 0, blanks = 0, puncts = 0, singles = 0;
        char text[5] = {0, 0, 0, 0, 0};  // three bytes, then the end marks
        for (char a : reps)
            for (char b : reps)
                for (char c : reps) {
                    text[0] = a, text[1] = b, text[2] = c;
                    Match claim = fast(f, text);
                    if (!claim.action) continue;
                    ASSERT_EQ(walk(t, cond, text), claim)
                        << "condition " << cond << " bytes " << int(uint8_t(a)) << " " << int(uint8_t(b)) << " "
                        << int(uint8_t(c));
                    if (f.bytes && claim.action == f.runAction && claim.length > 0 && (f.bytes[uint8_t(a)] & FAST_RUN))
                        ++runs;
                    else if (f.bytes && claim.action == f.punctAction && claim.length == 2)
                        ++puncts;
                    else if (f.bytes && claim.action == f.blankAction && (f.bytes[uint8_t(a)] & FAST_BLANK))
                        ++blanks;
                    else
                        ++singles;
                }
        EXPECT_GT(singles, 0) << "condition " << cond;
        if (!f.bytes) continue;
        EXPECT_GT(runs, 0) << "condition " << cond;
        EXPECT_GT(blanks, 0) << "condition " << cond;
        if (f.punctAction) {
            EXPECT_GT(puncts, 0) << "condition " << cond;
        }
    }
    EXPECT_EQ(2, running);  // running text, with and without terminator mode
    EXPECT_EQ(ACT_TOKEN_END, t.fast[SC_TEXT].punctAction);
}

// On running text, with long words among its tokens, at every token start
// in every condition.
// The word stretch finds the end of a run of lower-case ASCII letters
// sixteen bytes at a time, without the table: they must be run bytes in
// every condition with a stretch.
TEST(FastPath, LowerCaseLettersAreRunBytesWhereverRunsAreTaken) {
    ScanTables t = rulesTables();
    int32_t stretches = 0;
    for (int32_t cond = 0; cond < SC_COUNT; ++cond) {
        const ScanFastPath &f = t.fast[cond];
        if (!f.bytes) continue;
        ++stretches;
        for (int b = 'a'; b <= 'z'; ++b)
            EXPECT_TRUE(f.bytes[b] & FAST_RUN) << "condition " << cond << " byte " << static_cast<char>(b);
    }
    EXPECT_GT(stretches, 0);
}

TEST(FastPath, AgreesWithTheLongestMatchOnRunningText) {
    ScanTables t = rulesTables();
    std::string text = stress::frenchText(64 * 1024, 3) + stress::richSample() +
                       " anticonstitutionnellement\xa0mot\tmot\n\nmot@exemple.fr http://x.fr ";
    text.append(2, '\0');
    for (int32_t cond = 0; cond < SC_COUNT; ++cond) {
        int32_t claims = 0, ends = 0;
        for (size_t pos = 0; pos + 2 < text.size();) {
            Match m = walk(t, cond, text.c_str() + pos);
            Match claim = fast(t.fast[cond], text.c_str() + pos);
            if (claim.action) {
                ASSERT_EQ(m, claim) << "condition " << cond << " at " << pos;
                ++claims;
                ends += claim.action == ACT_TOKEN_END;
            }
            pos += m.length > 0 ? m.length : 1;
        }
        if (cond == SC_TEXT || cond == SC_TEXT_TERM) {
            EXPECT_GT(claims, 10000) << "condition " << cond;
        }
        if (cond == SC_TEXT) {
            EXPECT_GT(ends, 100) << "words ending a sentence";
        }
    }
}

}  // namespace
