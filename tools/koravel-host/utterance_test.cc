// utterance_test.cc - a message as the synthesiser's markup: marks for
// items, spelling and addresses, prosody, clause endings, voices.
#include "tools/koravel-host/utterance.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace khost;

// A message built from text and (type, offset, value) items after the
// message item, which sits at output position 100 as in a running text.
struct Built {
    std::string text;
    std::vector<OutputItem> items;
    Message message;
    Built(std::string bytes, uint32_t flags, std::vector<std::array<uint32_t, 3>> events) : text(std::move(bytes)) {
        items.push_back(OutputItem{IT_MESSAGE, 0, 0, 100, static_cast<int32_t>(text.size()), flags, nullptr});
        for (auto &e : events)
            items.push_back(OutputItem{static_cast<int32_t>(e[0]), 0, 0, 100 + static_cast<int32_t>(e[1]), 0, e[2], nullptr});
        for (size_t i = 0; i + 1 < items.size(); ++i) items[i].next = &items[i + 1];
        message.text = reinterpret_cast<const uint8_t *>(text.data());
        message.length = text.size();
        message.items = items.data();
    }
};

constexpr uint32_t kText = 0x00000101;

Utterance build(const Built &b, VoiceState &state) {
    Utterance u;
    utterBuild(b.message, state, u);
    return u;
}

Utterance build(const Built &b) {
    VoiceState state;
    return build(b, state);
}

// The synthesiser passes over a mark inside a word or right after a clause
// end: the pause is lost and the bookmark has no time.
TEST(HostUtterance, MarksStandWhereTheSynthesiserReportsThem) {
    struct Case {
        const char *text;
        uint32_t at;
        const char *markup;
    } cases[] = {
        {"bonjour", 3, "bon <mark name=\"0\"/>jour."},
        {"parti.Elle", 6, "parti. <break strength=\"strong\"/><mark name=\"0\"/>Elle."},
        {"oui:Non", 4, "oui: <break strength=\"medium\"/><mark name=\"0\"/>Non."},
        {"parti. elle", 7, "parti. <break strength=\"strong\"/><mark name=\"0\"/>elle."},
        {"a, b", 2, "a,<mark name=\"0\"/> b."},  // a comma needs nothing
        {"fin.", 4, "fin.<mark name=\"0\"/>"},    // at the end, as it is
    };
    for (const Case &c : cases) {
        Built b(c.text, kText, {{IT_PAUSE, c.at, 500}});
        EXPECT_EQ(c.markup, build(b).markup) << c.text;
    }
}

TEST(HostUtterance, ItemsBecomeMarksAndSilences) {
    Built b("Il part. Elle reste.", kText,
            {{IT_BOOKMARK, 9, 12}, {IT_PAUSE, 14, 500}, {IT_WAIT, 14, '3'}, {IT_WAIT, 20, '0'}});
    Utterance u = build(b);
    EXPECT_EQ(UTTER_SPEECH, u.kind);
    // After the full stop, a break makes the synthesiser report the mark.
    EXPECT_EQ("Il part. <break strength=\"strong\"/><mark name=\"0\"/>Elle <mark name=\"1\"/><mark name=\"2\"/>"
              "reste.<mark name=\"3\"/>",
              u.markup);
    ASSERT_EQ(4u, u.cues.size());
    EXPECT_EQ(CUE_BOOKMARK, u.cues[0].kind);
    EXPECT_EQ(1u, u.cues[0].item);
    EXPECT_EQ(CUE_SILENCE, u.cues[1].kind);
    EXPECT_EQ(500u, u.cues[1].silenceMs);
    EXPECT_EQ(600u, u.cues[2].silenceMs);  // a wait of 3: three units of 200 ms
    EXPECT_EQ(0u, u.cues[3].silenceMs);
    EXPECT_TRUE(u.endPause);
    EXPECT_EQ(static_cast<uint32_t>(KV_END_FULL_STOP), u.endReason);
}

// The synthesiser reports a word by the position of its first character in
// the whole markup, tags and entities counted as they are written.
TEST(HostUtterance, WordPositionsCountMarkupCharacters) {
    Built b("\x82t\x82 a&b <c", kText, {{IT_WORD, 0, 0x30}, {IT_BOOKMARK, 4, 1}, {IT_WORD, 4, 0x30}, {IT_WORD, 8, 0x30}});
    Utterance u = build(b);
    EXPECT_EQ("été <mark name=\"0\"/>a&amp;b &lt;c.", u.markup);
    ASSERT_EQ(3u, u.wordChars.size());
    EXPECT_EQ((std::vector<size_t>{1, 3, 4}), u.wordItems);
    EXPECT_EQ(1u, u.wordChars[0]);
    EXPECT_EQ(1u + 4 + 16, u.wordChars[1]);    // after "été " and the mark
    EXPECT_EQ(1u + 4 + 16 + 8, u.wordChars[2]);  // after "a&amp;b "
}

TEST(HostUtterance, SpellingAndAddresses) {
    struct Case {
        std::string bytes;
        const char *markup;
    } cases[] = {
        // Spelled letters arrive as their names; the switches write nothing
        // and stop the address reading.
        {"Je dis \x0FS ah b\x82 \x0FS ici.", "Je dis  ah bé  ici."},
        {"\x0FS" "a point b \x1E" "adx.y\x1F" "ad", "a point b  x.y ."},
        {"\x1E" "adx@y-z.fr\x1F" "ad ok.", " x arobase y tiret z point fr  ok."},
        {"\x1Eurhttp://a.fr\x1Fur.", " http deux-points  barre oblique  barre oblique a point fr ."},
        {" \x0F" "A a.b \x0F" "A c.d", "  a point b  c.d."},
        // The spelled symbols of the host set, standing alone, as words.
        {"250 EUR, 5 DEG; EURO DEGEL", "250 euros, 5 degrés; EURO DEGEL."},
        // Plain words, verbatim sections, quote, part of speech and P pass as text.
        {" \x11/ M. \x11/ \x11/~x\x11/~ \x11\" \x11@N \x11P3 fin.", "  M.  x    fin."},
    };
    for (const Case &c : cases) {
        Built b(c.bytes, kText, {});
        EXPECT_EQ(c.markup, build(b).markup) << c.markup;
    }
}

TEST(HostUtterance, ProsodyFromSettingsCarriesOverAndChangesInside) {
    VoiceState state;
    Built first("Vite.", kText, {{IT_PARAM, 0, 0x00390004}});  // rate 9 before the text
    EXPECT_EQ("<prosody rate=\"200%\" pitch=\"+0%\" volume=\"100%\">Vite.</prosody>",
              build(first, state).markup);
    EXPECT_EQ(9, state.rate);
    // The next message keeps the rate; a volume change inside it reopens the
    // element, marked for its time.
    Built second("Un deux.", kText, {{IT_PARAM, 3, 0x00020001}});
    EXPECT_EQ("<prosody rate=\"200%\" pitch=\"+0%\" volume=\"100%\">Un <mark name=\"0\"/>"
              "</prosody><prosody rate=\"200%\" pitch=\"+0%\" volume=\"35%\">deux.</prosody>",
              build(second, state).markup);
    EXPECT_EQ(2, state.volume);
    // Back to all normal: no element.
    Built third("Fin.", kText, {{IT_PARAM, 0, 0x00350004}, {IT_PARAM, 0, 0x00050001}});
    EXPECT_EQ("Fin.", build(third, state).markup);
    // The tables: 1 and 9 at the ends, 5 the synthesiser's normal.
    EXPECT_EQ(50, utterRatePercent(1));
    EXPECT_EQ(100, utterRatePercent(5));
    EXPECT_EQ(-40, utterPitchPercent(0));  // out of range is clamped
    EXPECT_EQ(200, utterVolumePercent(42));
}

TEST(HostUtterance, EndReasonGivesTheClauseEnding) {
    struct Case {
        const char *text;
        std::vector<std::array<uint32_t, 3>> items;
        const char *markup;
        bool endPause;
    } cases[] = {
        {"Il part", {}, "Il part.", true},  // no end item: a full stop
        {"Vient-il", {{IT_END, 8, KV_END_QUESTION}}, "Vient-il?", true},
        {"Vient-il ? \xAF", {{IT_END, 12, KV_END_QUESTION}}, "Vient-il ? \xC2\xBB", true},
        {"Il part, et", {{IT_END, 11, KV_END_CUT_BLANK}}, "Il part, et,", false},
        {"Il part,", {{IT_END, 8, KV_END_CUT_COMMA}}, "Il part,", false},
        {"voici", {{IT_END, 5, KV_END_UNIT}}, "voici", true},
        {"Attendez", {{IT_END, 8, KV_END_ELLIPSIS}}, "Attendez...", true},
    };
    for (const Case &c : cases) {
        Built b(c.text, kText, c.items);
        Utterance u = build(b);
        EXPECT_EQ(c.markup, u.markup) << c.text;
        EXPECT_EQ(c.endPause, u.endPause) << c.text;
        EXPECT_EQ(0u, u.endSilenceMs) << c.text;
    }
    // A paragraph end: a full stop, the sentence pause and a silence after it.
    Built paragraph("Le titre", kText, {{IT_END, 8, KV_END_PARAGRAPH}});
    Utterance u = build(paragraph);
    EXPECT_EQ("Le titre.", u.markup);
    EXPECT_TRUE(u.endPause);
    EXPECT_EQ(400u, u.endSilenceMs);
}

TEST(HostUtterance, SpeakersCharactersAndOtherClasses) {
    VoiceState state;
    Built male("Et le piano ?", 0x02010101, {});
    EXPECT_EQ("fr+m2", utterVoiceName(build(male, state).start));
    Built next("Puis.", kText, {});  // the speaker stays until changed
    EXPECT_EQ("fr+m2", utterVoiceName(build(next, state).start));
    Built female("Oui.", 0x09020101, {{IT_PARAM, 0, 0x00030010}});  // female 9, whispering
    Utterance u = build(female, state);
    EXPECT_EQ("fr+whisper", utterVoiceName(u.start));
    state.character = 0;
    EXPECT_EQ("fr+Andrea", utterVoiceName(state));
    EXPECT_EQ(0, utterPitchRange(2));
    Built reset("", 0x00000080, {});
    EXPECT_EQ(UTTER_SILENT, build(reset, state).kind);
    EXPECT_EQ("fr", utterVoiceName(state));
    Built beep("", 0x00003510, {});
    u = build(beep, state);
    EXPECT_EQ(UTTER_BEEP, u.kind);
    EXPECT_EQ(5, u.toneValue);
    Built tone("", 0x00006320, {});
    u = build(tone, state);
    EXPECT_EQ(UTTER_TONE, u.kind);
    EXPECT_EQ(12, u.toneValue);
    Built name("voix", 0x00000002, {});
    EXPECT_EQ(UTTER_SILENT, build(name, state).kind);
    // A pause with no text around it still makes its silence.
    Built pause(" ", kText, {{IT_PAUSE, 0, 700}});
    u = build(pause, state);
    EXPECT_EQ(UTTER_SPEECH, u.kind);
    EXPECT_FALSE(u.hasText);
    ASSERT_EQ(1u, u.cues.size());
    EXPECT_EQ(700u, u.cues[0].silenceMs);
}

}  // namespace
