// capitals_test.cc - giving folded capitals back from the input.
#include "tools/koravel-host/capitals.h"

#include "testhost/fixture.h"
#include "tools/koravel-host/render.h"

namespace {

using namespace khost;

class HostCapitals : public HostTest {};

// The text shown for message bytes read from input (Windows-1252).
std::string shown(const std::string &text, const std::string &input) {
    std::vector<uint8_t> caps;
    const auto *t = reinterpret_cast<const uint8_t *>(text.data());
    capFind(t, text.size(), reinterpret_cast<const uint8_t *>(input.data()), input.size(), caps);
    return decodeText(t, text.size(), false, true, caps.data());
}

TEST_F(HostCapitals, GivesBackOnlyWhatTheInputHad) {
    struct Case {
        const char *text;   // message text, host set
        const char *input;  // what the module read, Windows-1252
        const char *shown;
    } cases[] = {
        // Folded capitals come back, lower-case letters stay.
        {"L'\x82" "COLE EST FERM\x82" "E.", "L\x92\xC9" "COLE EST FERM\xC9" "E.", "L'ÉCOLE EST FERMÉE."},
        {"\x85 l'\x82t\x82, \x82t\x82.", "\xC0 l'\xE9t\xE9, \xC9t\xE9.", "À l'été, Été."},
        {"\x88tre \x93 \x96 \x97 \x8C \x8B \x81 \x89 \x8A \x83",
         "\xCAtre \xD4 \xDB \xD9 \xCE \xCF \xDC \xCB \xC8 \xC2", "Être Ô Û Ù Î Ï Ü Ë È Â"},
        // Commands in the input are passed over; words the module wrote
        // itself (spelled names) match nothing and keep its letters.
        {"\x82t\x82", "", "été"},  // no input: nothing to give back
        {"\x82t\x82  \x0FS e accent aigu  \x0FS ", "\xC9t\xE9 \x1B\\SPELL=ON\\\xC9\x1B\\SPELL=OFF\\",
         "Été   e accent aigu   "},
        {"Il \x82t\x82", "Il \x1BN12\xC9t\x1B\\PAU=20\\\xE9", "Il été"},  // a command inside the word
        {"Il \x82t\x82", "Il \x1BN12\xC9t\xE9", "Il Été"},
        // Words out of step: the next matching input word is used.
        {"\x82t\x82 EUR \x82t\x82", "\xE9t\xE9 \x80 \xC9t\xE9", "été EUR Été"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.shown, shown(c.text, c.input)) << c.shown;
}

TEST_F(HostCapitals, HistoryHoldsTheTailOfASpan) {
    InputHistory h;
    std::string chunk(1000, 'a');
    for (int i = 0; i < 1000; ++i) capHistoryAppend(h, reinterpret_cast<const uint8_t *>(chunk.data()), chunk.size());
    EXPECT_LE(h.bytes.size(), 2 * CAP_HISTORY_KEEP);  // bounded
    const uint8_t *start = nullptr;
    size_t n = 0;
    ASSERT_TRUE(capHistorySpan(h, 1000000 - 10, 10, start, n));
    EXPECT_EQ(10u, n);
    ASSERT_TRUE(capHistorySpan(h, 0, 1000000, start, n));  // its beginning is gone: the tail
    EXPECT_EQ(h.bytes.size(), n);
    EXPECT_FALSE(capHistorySpan(h, 5, 10, start, n));       // all of it gone
}

}  // namespace
