// render_test.cc - decoding message text and describing output items.
#include "tools/koravel-host/render.h"

#include "testhost/fixture.h"

namespace {

using namespace khost;

// Pins down the exact output of the renderer, byte for byte. The tests go from the parts to the
// whole: decoding of text bytes, the wording of single items, then a complete message through both
// the readable and the JSON form, and string escaping last. Inputs are written as raw bytes and
// raw 32-bit values, so a change in how either is read shows up as a failed comparison.
class HostRender : public HostTest {};

std::string decode(const std::string &bytes, bool textName = false) {
    // The cast gives the decoder unsigned bytes; a plain char may be signed.
    return decodeText(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), textName);
}

TEST_F(HostRender, DecodesTextAndTags) {
    // Some literals are split, as in "\x0F" "A", because a hex escape takes in every hex digit
    // after it and would swallow the A.
    struct Case {
        std::string bytes;
        const char *shown;
    } cases[] = {
        {"\x82t\x82 \x85 l'\xAE", "été à l'«"},
        {" \x11/ mot \x11/ ", " <cmd:/> mot <cmd:/> "},
        {"\x11/+ x \x11/~abc", "<cmd:/+> x <cmd:/~>abc"},
        {" \x11\" oui \x11\" ", " <cmd:\"> oui <cmd:\"> "},
        {" \x11@N  \x11P3 ", " <cmd:@N>  <cmd:P3> "},
        {" \x0FS a \x0FS  \x0F" "A ", " <mode:S> a <mode:S>  <mode:A> "},
        {"\x1E" "adx@y.fr\x1F" "ad \x1Eurwww\x1Fur", "<addr:ad>x@y.fr</addr:ad> <addr:ur>www</addr:ur>"},
        {"\x01\x11", "<x01><cmd>"},  // undefined byte; a command cut off at the end
    };
    for (const Case &c : cases) EXPECT_EQ(c.shown, decode(c.bytes)) << c.shown;
}

TEST_F(HostRender, TextNameInCp1252) {
    // In Windows-1252 0xE9 is é and 0x80 is the euro sign, two and three bytes long in UTF-8.
    EXPECT_EQ("voix\xC3\xA9\xE2\x82\xAC", decode("voix\xE9\x80", true));
}

TEST_F(HostRender, DescribesItems) {
    struct Case {
        int32_t type;
        uint32_t value;
        const char *meaning;
    } cases[] = {
        {IT_MESSAGE, 0x00000101, "text"},
        {IT_MESSAGE, 0x03020101, "text, speaker female 3"},
        {IT_MESSAGE, 0x02010101, "text, speaker male 2"},
        {IT_MESSAGE, 0x00003510, "beep 5"},
        {IT_MESSAGE, 0x00006320, "tone c"},
        {IT_MESSAGE, 0x00000002, "text name"},
        {IT_MESSAGE, 0x00000040, "ART"},
        {IT_MESSAGE, 0x00000080, "reset"},
        {IT_WORD, 0x30, "word"},
        {IT_BOOKMARK, 4294967295u, "bookmark 4294967295"},
        {IT_PARAM, 0x00350004, "rate 5"},
        {IT_PARAM, 0x00070001, "volume 7"},
        {IT_PARAM, 0x00320002, "pitch 2"},
        {IT_PARAM, 0x00390008, "speed 9"},
        {IT_PARAM, 0x00030010, "character whisper"},
        {IT_PAUSE, 500, "pause 500"},
        {IT_WAIT, 0x33, "wait 3"},
        {64, 7, "value 0x00000007"},
    };
    for (const Case &c : cases) {
        // Zeroes the positions and the link, leaving type and value as the only inputs of the
        // wording.
        OutputItem item{};
        item.type = c.type;
        item.value = c.value;
        EXPECT_EQ(c.meaning, describeItem(item)) << c.meaning;
    }
}

TEST_F(HostRender, MessageBlockAndJson) {
    // Built before head, which links to it, so the list runs from the message item to the rate
    // change.
    OutputItem rate{IT_PARAM, 0, 10, 0, 0, 0x00350004, nullptr};
    OutputItem head{IT_MESSAGE, 0, 22, 0, 12, 0x00000101, &rate};
    const std::string text = "\x11\" Il part.";
    Message m;
    m.number = 4;
    m.text = reinterpret_cast<const uint8_t *>(text.data());
    m.length = text.size();
    m.items = &head;
    // One entry for each of the 11 text bytes; the two that are not 0 become the pairs [0,2] and
    // [10,1].
    const uint8_t counts[11] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    m.counts = counts;
    std::string out;
    renderText(out, m);
    EXPECT_EQ("#4 text, 11 bytes\n"
              "  | <cmd:\"> Il part.\n"
              "  message   in 0+22  out 0+12  text\n"
              "  param     in 0+10  out 0+0  rate 5\n\n",
              out);
    // The renderers append, so the first result has to go before the second is compared.
    out.clear();
    renderJson(out, m);
    // Values appear in decimal here: 257 is 0x101, and 3473412 is 0x350004, the rate setting 0x35
    // above code 4.
    EXPECT_EQ("{\"message\":4,\"class\":\"text\",\"meaning\":\"text\",\"length\":11,"
              "\"hex\":\"112220496c20706172742e\",\"text\":\"<cmd:\\\"> Il part.\",\"counts\":[[0,2],[10,1]],\"items\":["
              "{\"type\":\"message\",\"code\":1,\"inPos\":0,\"inLen\":22,\"outPos\":0,\"outLen\":12,"
              "\"value\":257,\"meaning\":\"text\"},"
              "{\"type\":\"param\",\"code\":16,\"inPos\":0,\"inLen\":10,\"outPos\":0,\"outLen\":0,"
              "\"value\":3473412,\"meaning\":\"rate 5\"}]}\n",
              out);
}

TEST_F(HostRender, JsonEscapes) {
    std::string out;
    jsonString(out, std::string("a\"b\\c\n\x01\x7F\xC3\xA9", 10));
    EXPECT_EQ("\"a\\\"b\\\\c\\n\\u0001\\u007f\xC3\xA9\"", out);
}

}  // namespace
