#include "segment/subst.h"

#include <string>
#include <vector>

#include "segment/item.h"
#include "testhost/testmarks.h"
#include "testhost/fixture.h"

using SubstTest = HostTest;

namespace {

// A message frame over two buffers of the host's size.
struct TestFrame {
    explicit TestFrame(const std::string &s) {
        std::memset(text, 0xEE, sizeof text);
        std::memset(counts, 0, sizeof counts);
        std::memcpy(text, s.data(), s.size());
        frame = MessageFrame{{text, counts}, 2, MSG_BUFFER_SIZE, 1, static_cast<uint16_t>(s.size())};
    }
    std::string str() const { return std::string(reinterpret_cast<const char *>(text), frame.last); }
    uint8_t text[MSG_BUFFER_SIZE];
    uint8_t counts[MSG_BUFFER_SIZE];
    MessageFrame frame;
};

// Offsets of the marks from the chain's first mark.
std::vector<uint32_t> offsets(const Mark *first) {
    std::vector<uint32_t> out;
    for (const Mark *m = first; m; m = m->next) out.push_back(m->outPos - first->outPos);
    return out;
}

std::string convert(const std::string &text, MarkBuilder &b) {
    TestFrame f(text);
    substText(&f.frame, b.list.head);
    substInsertCommands(&f.frame, b.list.head);
    return f.str();
}

}  // namespace

TEST_F(SubstTest, TableEntries) {
    struct Case {
        uint8_t byte;
        const char *expected;  // none: removed
    };
    const Case cases[] = {
        {'a', "a"},       {'~', "~"},          {0xE9, "\x82"},  {0xC9, "\x82"},    {0x80, "EUR"},
        {0xDF, "b\x8Ata"}, {0x09, " "},        {0x0A, " "},     {0xA0, " "},       {0x11, "."},
        {0x1E, "."},      {0x0F, "."},         {0x83, "\x9F"},  {0x8C, "oe"},      {0xB0, "DEG"},
        {0xD1, "n-j"},    {0xC6, "Ae"},        {0xE7, "\x87"},  {0xFF, "y"},
        // Ø / ø become the digit, Õ keeps its capital, Ò / Ó fold to lower case.
        {0xD8, "0"},      {0xF8, "0"},         {0xD5, "O"},     {0xD2, "o"},       {0xD3, "o"},
        {0x00, nullptr},  {0x10, nullptr},     {0x7F, nullptr}, {0x81, nullptr},   {0xFE, nullptr},
        {0xDE, nullptr},  {0xF7, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.byte));
        uint32_t n = 99;
        const char *r = substLookup(c.byte, &n);
        if (!c.expected) {
            EXPECT_EQ(nullptr, r);
            EXPECT_EQ(0u, n);
        } else {
            ASSERT_NE(nullptr, r);
            EXPECT_EQ(std::string(c.expected), std::string(r, n));
        }
    }
    // No byte can come out as one of the host's control bytes.
    for (unsigned b = 0; b < 256; ++b) {
        uint32_t n = 0;
        const char *r = substLookup(static_cast<uint8_t>(b), &n);
        EXPECT_EQ(n, substSize(static_cast<uint8_t>(b)));
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t o = static_cast<uint8_t>(r[i]);
            EXPECT_TRUE(o >= 0x20 && o != 0x7F) << "byte " << b << " gives " << int(o);
        }
    }
}

TEST_F(SubstTest, MarksMoveWithTheirBytes) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<uint32_t> marks;  // offsets after the segment mark
        std::string expected;
        std::vector<uint32_t> after;  // offsets of all marks, segment first
    };
    const Case cases[] = {
        {"ete keeps its length", "\xE9t\xE9", {0, 2}, "\x82t\x82", {0, 0, 2}},
        {"euro sign: later marks move 2", "a\x80 b", {1, 2, 3}, "aEUR b", {0, 1, 4, 5}},
        {"sharp s: 3 more bytes", "\xDF" "a", {1}, "b\x8Ata" "a", {0, 4}},
        {"removed byte: its mark moves to the next byte", "a\x81" "b\xFE", {1, 2, 3}, "ab", {0, 1, 1, 2}},
        {"tab, line feed, host bytes", "a\tb\n\x11\x1E", {5}, "a b ..", {0, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarkBuilder b(&services, static_cast<uint32_t>(c.text.size()));
        for (uint32_t off : c.marks) b.add(off, MK_MRK);
        TestFrame f(c.text);
        for (uint32_t off : c.marks) ++f.counts[off];
        EXPECT_EQ(0, substText(&f.frame, b.list.head));
        EXPECT_EQ(c.expected, f.str());
        EXPECT_EQ(c.after, offsets(b.list.head));
    }
}

// The substitution takes runs of printable bytes eight at a time and other
// one-for-one bytes in place: over texts that put every kind of byte at every
// place of such a run, with marks and counts all along, it must give what
// converting byte by byte gives.
TEST_F(SubstTest, RunsGiveWhatByteByByteGives) {
    const uint8_t kinds[] = {'a', ' ', '~', 0x20, 0x7E, 0x7F, 0x1F, 0x09, 0xE9, 0x80,
                             0xDF, 0x81, 0x00, 0xFF, 0x8C, 0xA0};
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::string text;
        while (text.size() < 250) {
            uint32_t run = next() % 20;  // printable, then one byte of any kind
            for (uint32_t i = 0; i < run; ++i) text += static_cast<char>('a' + next() % 26);
            text += static_cast<char>(kinds[next() % sizeof kinds]);
        }
        MarkBuilder b(&services, static_cast<uint32_t>(text.size()));
        TestFrame f(text);
        std::vector<uint32_t> marks;
        for (uint32_t off = next() % 5; off <= text.size(); off += 1 + next() % 9) {
            b.add(off, MK_MRK);
            marks.push_back(off);
            if (off < text.size()) f.counts[off] = static_cast<uint8_t>(1 + off % 200);
        }
        // Byte by byte: each byte's replacement, and where each byte begins.
        std::string expected;
        std::vector<uint32_t> startOf;
        std::vector<uint8_t> counts(MSG_BUFFER_SIZE, 0);
        for (size_t i = 0; i < text.size(); ++i) {
            startOf.push_back(static_cast<uint32_t>(expected.size()));
            uint32_t n = 0;
            const char *r = substLookup(static_cast<uint8_t>(text[i]), &n);
            if (n) counts[expected.size()] = f.counts[i];
            expected.append(r ? r : "", n);
        }
        startOf.push_back(static_cast<uint32_t>(expected.size()));
        std::vector<uint32_t> after{0};
        for (uint32_t off : marks) after.push_back(startOf[off]);

        ASSERT_EQ(0, substText(&f.frame, b.list.head));
        EXPECT_EQ(expected, f.str());
        EXPECT_EQ(after, offsets(b.list.head));
        EXPECT_EQ(std::vector<uint8_t>(counts.begin(), counts.begin() + expected.size()),
                  std::vector<uint8_t>(f.counts, f.counts + expected.size()));
    }
}

// Copying and converting in one pass must leave the text buffer (every byte
// of it), the marks and the count of bytes taken as a plain copy that stops
// at a NUL followed by the substitution does: over texts of one-for-one runs
// broken now and then by a removed, a longer or a NUL byte at any place of a
// word, and up to the longest message.
TEST_F(SubstTest, CopyAndConvertGiveWhatCopyThenConvertGives) {
    const uint8_t breaks[] = {0x81, 0x80, 0xDF, 0x00, 0x7F, 0x8C};
    const uint8_t oneForOne[] = {'a', ' ', 0xE9, 0xE0, 0x09, 0x7E, 0x20, 0x92, 0xA0, 0x11};
    uint32_t seed = 777;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        uint32_t size = round < 8 ? 1270 + round * 2 : 1 + next() % 300;
        std::string text;
        while (text.size() < size) {
            uint8_t b = next() % 4 ? static_cast<uint8_t>('a' + next() % 26)
                                   : oneForOne[next() % sizeof oneForOne];
            if (next() % 97 == 0) b = breaks[next() % sizeof breaks];
            text += static_cast<char>(b);
        }
        uint32_t length = static_cast<uint32_t>(text.size()) - next() % 3;
        MarkBuilder before(&services, length), after(&services, length);
        for (uint32_t off = next() % 4; off <= length; off += 1 + next() % 11) {
            before.add(off, MK_MRK);
            after.add(off, MK_MRK);
        }

        TestFrame plain("");
        const char *nul = static_cast<const char *>(std::memchr(text.data(), 0, length));
        uint32_t taken = nul ? static_cast<uint32_t>(nul - text.data()) : length;
        uint32_t copied = taken < MSG_BUFFER_SIZE - 1 ? taken : MSG_BUFFER_SIZE - 1;
        std::memcpy(plain.text, text.data(), copied);
        plain.text[copied] = 0;
        plain.frame.last = static_cast<uint16_t>(copied);
        int32_t expected = substText(&plain.frame, before.list.head);

        TestFrame fused("");
        uint32_t got = 0;
        EXPECT_EQ(expected, substCopyText(&fused.frame, text.c_str(), length, after.list.head, &got));
        EXPECT_EQ(taken, got);
        EXPECT_EQ(plain.frame.last, fused.frame.last);
        EXPECT_EQ(0, std::memcmp(plain.text, fused.text, sizeof plain.text));
        EXPECT_EQ(offsets(before.list.head), offsets(after.list.head));
    }
}

TEST_F(SubstTest, CountsTravelWithTheirBytes) {
    MarkBuilder b(&services, 4);
    TestFrame f("\x80x\x81y");
    f.counts[1] = 2;
    f.counts[3] = 1;
    substText(&f.frame, b.list.head);
    ASSERT_EQ("EURxy", f.str());
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 2, 1}), std::vector<uint8_t>(f.counts, f.counts + 5));
}

TEST_F(SubstTest, InTextSequences) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::pair<uint32_t, std::pair<int32_t, intptr_t>>> marks;  // offset, kind, value
        std::string expected;
    };
    const Case cases[] = {
        {"quote", "ab", {{1, {MK_QUOTE, 0}}}, "a \x11\" b"},
        {"POS", "ab", {{1, {MK_POS, 'N'}}}, "a \x11@N b"},
        {"P", "ab", {{1, {MK_P, 3}}}, "a \x11P3 b"},
        {"plain words, closed", "ab cd", {{0, {MK_SCAN_MODE, 32}}, {3, {MK_SCAN_MODE, 16}}},
         " \x11/ ab  \x11/ cd"},
        {"verbatim +", "ab", {{0, {MK_SCAN_MODE, 33}}, {1, {MK_SCAN_MODE, 16}}}, " \x11/+ a \x11/+ b"},
        {"verbatim ~: no spaces", "ab", {{0, {MK_SCAN_MODE, 48}}, {1, {MK_SCAN_MODE, 16}}}, "\x11/~a\x11/~b"},
        {"running text with nothing before it", "ab", {{1, {MK_SCAN_MODE, 16}}}, "a \x11/ b"},
        {"e-mail address", "x a@b.fr y", {{2, {MK_SCAN_MODE, 17}}, {8, {MK_SCAN_MODE, 16}}},
         "x \x1E" "ada@b.fr\x1F" "ad y"},
        {"web address", "x w.fr", {{2, {MK_SCAN_MODE, 18}}}, "x \x1E" "urw.fr"},
        {"no address sequence while spelling",
         "x a@b.fr y", {{0, {MK_SPELL, 1}}, {2, {MK_SCAN_MODE, 17}}, {8, {MK_SCAN_MODE, 16}}},
         " \x0FS x a@b.fr y \x0FS "},
        {"spelling switched on and off", "abcd", {{1, {MK_SPELL, 1}}, {3, {MK_SPELL, 0}}},
         "a \x0FS bc \x0FS d"},
        {"address pronunciation is balanced too", "abc", {{1, {MK_PRON, 1}}}, "a \x0F" "A bc \x0F" "A "},
        {"spelling holds address pronunciation", "abcd", {{0, {MK_PRON, 1}}, {2, {MK_SPELL, 1}}},
         " \x0F" "A ab \x0F" "A  \x0FS cd \x0FS "},
        {"and gives it back when it ends", "abcd",
         {{0, {MK_PRON, 1}}, {1, {MK_SPELL, 1}}, {3, {MK_SPELL, 0}}},
         " \x0F" "A a \x0F" "A  \x0FS bc \x0FS  \x0F" "A d \x0F" "A "},
        {"PRON while spelling waits for its end", "abcd", {{0, {MK_SPELL, 1}}, {2, {MK_PRON, 1}}},
         " \x0FS abcd \x0FS  \x0F" "A "},
        // The closing mark the chunker puts at the cut writes nothing; the
        // next message restates the mode at its head.
        {"a mark at the cut writes nothing", "ab", {{0, {MK_SCAN_MODE, 32}}, {2, {MK_SCAN_MODE, 16}}},
         " \x11/ ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarkBuilder b(&services, static_cast<uint32_t>(c.text.size()));
        for (const auto &m : c.marks) b.add(m.first, m.second.first, m.second.second);
        EXPECT_EQ(c.expected, convert(c.text, b));
    }
}

TEST_F(SubstTest, SequenceMovesTheFirstWordItem) {
    MarkBuilder b(&services, 3);
    b.add(0, MK_SCAN_MODE, SCAN_MODE_WORDS).add(0, MK_WORD, 0, 3, 3).add(2, MK_MRK, 9);
    EXPECT_EQ(" \x11/ abc", convert("abc", b));
    OutputItemList items;
    itemListInit(&items);
    items.typeMask = 0xFFFF;
    itemListBind(&items, reinterpret_cast<KvItemAllocFn>(services.fn[SVC_ITEM_ALLOC]),
                 services.data[SVC_ITEM_ALLOC], nullptr, nullptr);
    ASSERT_EQ(ITEM_ADDED, itemsFromMarks(b.list.head, &items));
    ASSERT_EQ(3u, items.count);
    EXPECT_EQ(int32_t(TEST_BASE), items.head->outPos);           // message: as cut
    EXPECT_EQ(3, items.head->outLen);
    EXPECT_EQ(int32_t(TEST_BASE + 4), items.head->next->outPos);  // word: after the sequence
    EXPECT_EQ(int32_t(TEST_BASE + 6), items.tail->outPos);        // bookmark on its byte
}

TEST_F(SubstTest, MessagesWithoutText) {
    char *name = static_cast<char *>(hostAlloc(&services, 5));
    std::memcpy(name, "voix", 5);
    char *empty = static_cast<char *>(hostAlloc(&services, 1));
    empty[0] = 0;
    struct Case {
        const char *name;
        int32_t kind;
        intptr_t value;
        int32_t result;
        std::string expected;
    };
    const Case cases[] = {
        {"ART P", MK_ART, 'P', 0, "AP"},
        {"PP with its name", MK_PP, reinterpret_cast<intptr_t>(name), 0, "voix"},
        {"PP with an empty name", MK_PP, reinterpret_cast<intptr_t>(empty), -1, ""},
        {"PP whose name copy was refused", MK_PP, 0, -1, ""},
        {"a beep has no text", MK_BEEP, 3, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarkBuilder b(&services, 0);
        b.add(0, MK_SPELL, 1).add(0, c.kind, c.kind == MK_PP ? 0 : c.value);
        TestFrame f("");
        EXPECT_EQ(0, substText(&f.frame, b.list.head));
        Mark *m = b.list.tail;
        if (c.kind == MK_PP) m->value = c.value;
        EXPECT_EQ(c.result, substInsertCommands(&f.frame, b.list.head->next));
        EXPECT_EQ(c.expected, f.str());
        EXPECT_EQ(0, f.counts[0]);
        m->value = 0;  // the names belong to the test
    }
    hostRelease(&services, name);
    hostRelease(&services, empty);
}

// 300 marks at one position wrapped the 8-bit count, so marks were
// taken at the wrong bytes and the last ones never moved.
TEST_F(SubstTest, ManyMarksAtOnePosition) {
    MarkBuilder b(&services, 4);
    for (int i = 0; i < 300; ++i) b.add(2, MK_MRK, i);
    b.add(3, MK_MRK, 300);
    TestFrame f("a\x80" "bc");
    f.counts[2] = static_cast<uint8_t>(300);
    f.counts[3] = 1;
    ASSERT_EQ(0, substText(&f.frame, b.list.head));
    std::vector<uint32_t> expected(1, 0);
    expected.insert(expected.end(), 300, 4);
    expected.push_back(5);
    EXPECT_EQ(expected, offsets(b.list.head));

    // The same for the in-text pass: every sequence that fits is written
    // before its byte, the rest are left out whole, and the event mark
    // after them still points at its byte.
    MarkBuilder p(&services, 3);
    for (int i = 0; i < 300; ++i) p.add(1, MK_POS, 'N');
    p.add(2, MK_MRK, 1);
    TestFrame g("abc");
    EXPECT_EQ(-1, substInsertCommands(&g.frame, p.list.head));
    std::string out = g.str();
    EXPECT_LT(out.size(), size_t(MSG_BUFFER_SIZE));
    EXPECT_EQ('a', out[0]);
    EXPECT_EQ("bc", out.substr(out.size() - 2));
    EXPECT_EQ((out.size() - 3) % 5, 0u);
    EXPECT_EQ('c', out[p.list.tail->outPos - p.list.head->outPos]);
}

// On overflow the length stayed stale, so unconverted bytes (the host's
// control bytes among them) reached the host and the end switches were lost.
TEST_F(SubstTest, OverflowKeepsTheMessageWellFormed) {
    std::string text(1000, '\xDF');
    text[999] = '\x11';
    MarkBuilder b(&services, 1000);
    b.add(999, MK_MRK);
    TestFrame f(text);
    EXPECT_EQ(-1, substText(&f.frame, b.list.head));
    std::string out = f.str();
    EXPECT_LT(out.size(), size_t(MSG_BUFFER_SIZE));
    EXPECT_EQ(0u, out.size() % 4);
    EXPECT_EQ(std::string::npos, out.find('\xDF'));
    EXPECT_EQ(std::string::npos, out.find('\x11'));

    // A sequence that does not fit is left out; the end switch still fits.
    MarkBuilder s(&services, 1260);
    s.add(0, MK_SPELL, 1);
    for (int i = 0; i < 10; ++i) s.add(5, MK_POS, 'N');
    TestFrame g(std::string(1260, 'a'));
    EXPECT_EQ(-1, substInsertCommands(&g.frame, s.list.head));
    std::string t = g.str();
    EXPECT_EQ(1273u, t.size());
    EXPECT_EQ(" \x0FS ", t.substr(0, 4));
    EXPECT_EQ(" \x0FS ", t.substr(t.size() - 4));
}
