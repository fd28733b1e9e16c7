// ssml_test.cc - SSML documents converted to the module's input.
#include "tools/koravel-host/ssml.h"

#include <string>

#include "testhost/fixture.h"

namespace {

using namespace khost;

// Each test gets its own fixture. convert() fills doc, and tests then look in doc for what the
// returned text doesn't show, such as mark names, warnings and spans.
class HostSsml : public HostTest {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no test has to check for the parser
        // itself.
        if (!ssmlAvailable()) GTEST_SKIP() << "built without an XML parser";
    }
    // The destructor also runs for a skipped test, when no conversion has touched bestFit.
    ~HostSsml() override { bfFree(doc.bestFit); }
    // The module input for body inside <speak>, ESC shown as '~'.
    std::string convert(const std::string &body) {
        std::string error;
        status = ssmlConvert("<speak>" + body + "</speak>", false, doc, error);
        // A failure comes back as text, so the comparison in the caller fails and prints the
        // parser's message.
        if (status != SSML_OK) return "error: " + error;
        // Works on a copy: doc.text keeps its real ESC bytes.
        std::string shown = doc.text;
        for (char &c : shown)
            if (c == '\x1B') c = '~';
        return shown;
    }
    SsmlDocument doc;
    SsmlStatus status = SSML_OK;
};

TEST_F(HostSsml, ElementsBecomeCommands) {
    struct Case {
        const char *body;
        const char *text;
    } cases[] = {
        {"Un <break time=\"250ms\"/>deux <break time=\"1.5s\"/>trois", "Un ~\\PAU=250\\deux ~\\PAU=1500\\trois"},
        {"a<break/>b<break strength=\"none\"/>c", "a~\\PAU=500\\ bc"},  // a word boundary
        {"<p>Un.</p><p>Deux.</p>", "Un.\n\nDeux.\n\n"},
        {"<s>Un</s> <s>deux</s>", "Un~Edeux~E"},
        {"<prosody rate=\"fast\" volume=\"+6dB\">vite <prosody rate=\"x-slow\">lent</prosody></prosody> fin",
         "~\\RATE=7\\~\\VOL=7\\vite ~\\RATE=1\\lent~\\RATE=7\\~\\VOL=5\\~\\RATE=5\\ fin"},
        {"<prosody pitch=\"+4st\">a</prosody><prosody rate=\"150%\">b</prosody><prosody volume=\"0\">c</prosody>",
         "~\\PIT=7\\a~\\PIT=5\\~\\RATE=9\\b~\\RATE=5\\~\\VOL=1\\c~\\VOL=5\\"},
        {"<mark name=\"7\"/>a<mark name=\"intro\"/>b<mark name=\"1\"/><mark name=\"intro\"/>",
         "~\\MRK=7\\a~\\MRK=2\\ b~\\MRK=1\\~\\MRK=2\\"},
        {"<say-as interpret-as=\"characters\">SNCF</say-as> ok", "~\\SPELL=ON\\SNCF~\\SPELL=OFF\\ ok"},
        {"<say-as interpret-as=\"digits\">42</say-as>", "~\\SPELL=ON\\42~\\SPELL=OFF\\"},
        // the forms the module's verbalisation reads as these
        {"le <say-as interpret-as=\"ordinal\">3</say-as>, le <say-as interpret-as=\"ordinal\">1</say-as>",
         "le 3e, le 1er"},
        {"<say-as interpret-as=\"telephone\">01.23.45.67.89</say-as> <say-as interpret-as=\"telephone\">123</say-as>",
         "01 23 45 67 89 123"},
        {"<say-as interpret-as=\"time\">14:30</say-as> <say-as interpret-as=\"time\">8:00:00</say-as> "
         "<say-as interpret-as=\"time\">midi</say-as>",
         "14 h 30 8 h midi"},
        {"<say-as interpret-as=\"cardinal\">12</say-as> <say-as interpret-as=\"date\">02/03/2003</say-as>",
         "12 02/03/2003"},
        {"<voice gender=\"male\" variant=\"2\">a<voice gender=\"female\">b</voice></voice>",
         "~\\SPK=M2\\a~\\SPK=F1\\b~\\SPK=M2\\"},
        // After the outermost voice, a reset gives the default voice back
        // (with the prosody in force) before what follows, if anything does.
        {"<voice gender=\"male\">a</voice> b <voice gender=\"female\">c</voice><voice gender=\"male\">d</voice>",
         "~\\SPK=M1\\a ~\\RST\\b ~\\SPK=F1\\c~\\SPK=M1\\d"},
        {"<prosody rate=\"fast\"><voice gender=\"male\">a</voice> b</prosody>",
         "~\\RATE=7\\~\\SPK=M1\\a ~\\RST\\~\\RATE=7\\b~\\RATE=5\\"},
        {"<sub alias=\"Organisation des Nations unies\">ONU</sub>.", "Organisation des Nations unies."},
        {"<phoneme ph=\"a\\b&#x1F600;c\">x</phoneme>", "~\\PRN=ab c\\x"},  // no backslash in the value
        {"<audio src=\"a.wav\">un son<desc>bruit</desc></audio>", "un son"},
        {"  Un\n\t  deux  ", "Un deux"},
        {"a &amp; b &#x2026;", "a & b ..."},
        {"<p>A</p>&#x1F600;B", "A\n\nB"},  // a run after a paragraph break stands beside a line end
    };
    // All cases go through the same doc, so a conversion must replace the text the last one left.
    for (const Case &c : cases) EXPECT_EQ(c.text, convert(c.body)) << c.body;
    convert("<mark name=\"intro\"/><mark name=\"1\"/>");
    // "intro" comes first in the document yet gets 2, because the later mark "1" claims that
    // number.
    EXPECT_EQ("intro", doc.markNames[2]);  // 1 is a numeric name of the document
}

TEST_F(HostSsml, DecomposedTextComposesUpToTheElements) {
    if (!bfComposes()) GTEST_SKIP() << "built without composition";
    // Bodies are UTF-8 and expected texts Windows-1252: "e" and U+0301, three bytes, become the
    // single byte E9. An accent with no base letter in its own element disappears, as after the
    // break.
    struct Case {
        const char *body;
        const char *text;
    } cases[] = {
        {"de&#x301;part A\u0300", "d\xE9part \xC0"},           // the reference is a piece of its own
        {"A<break/>&#x300;b", "A~\\PAU=500\\ b"},              // nothing composes across an element
        {"<s>A</s>\u0300", "A~E"},                                 // nor is lost at its end
        {"\u041C\u043E\u0441\u043A\u0432\u0430 b", "Moskva b"},  // a blank after a run stays
        {"<p>\u041C\u043E\u0441\u043A\u0432\u0430</p>B", "Moskva\n\nB"},  // and so does a break
        {"e\u0301 <mark name=\"1\"/>b", "\xE9 ~\\MRK=1\\b"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.text, convert(c.body)) << c.body;
}

TEST_F(HostSsml, UnknownElementWarnsOnceAndKeepsItsContent) {
    EXPECT_EQ("un deux", convert("<emphasis>un</emphasis> <emphasis>deux</emphasis>"));
    // Stops the test here if there is no warning, since the next line reads the first one.
    ASSERT_EQ(1u, doc.warnings.size());
    // Column 8 is the first <emphasis>, right after the seven characters of "<speak>"; the second
    // adds nothing.
    EXPECT_NE(std::string::npos, doc.warnings[0].find("line 1, column 8: unknown element <emphasis>"));
}

TEST_F(HostSsml, SpansPointIntoTheDocument) {
    convert("Un <break time=\"5ms\"/>deux");
    // "<speak>Un " is 10 bytes; the break element spans 19.
    uint64_t start, end;
    // ASSERT rather than EXPECT, because start and end hold no value until a call succeeds.
    ASSERT_TRUE(ssmlSourceSpan(doc, 0, 2, start, end));
    EXPECT_EQ(7u, start);
    EXPECT_EQ(9u, end);
    // Byte 3 of "Un ~\PAU=5\deux" is the ESC. That one byte maps to the whole break element, 10 to
    // 10 + 19 = 29.
    ASSERT_TRUE(ssmlSourceSpan(doc, 3, 1, start, end));
    EXPECT_EQ(10u, start);
    EXPECT_EQ(29u, end);
    // An empty span has no source, even at a position that is inside the text.
    EXPECT_FALSE(ssmlSourceSpan(doc, 3, 0, start, end));
}

TEST_F(HostSsml, RefusesWhatMustNotBeRead) {
    // These are whole documents, since a DOCTYPE must stand before <speak>, so they bypass
    // convert(). Columns count from 1: in the first case "</" takes columns 18 and 19, and the
    // error points at the name after it, column 20.
    struct Case {
        std::string doc;
        const char *error;
    } cases[] = {
        {"<speak>Un <p>deux</speak>", "line 1, column 20: mismatched tag"},
        {"<speak>a\n<b>", "line 2, column 4: no element found"},
        {"<!DOCTYPE speak [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><speak>&x;</speak>",
         "external entity (\"file:///etc/hostname\"), which is never loaded"},
        {"<!DOCTYPE speak SYSTEM \"synthesis.dtd\"><speak>&y;</speak>", "the entity 'y' is not defined"},
    };
    for (const Case &c : cases) {
        // Fresh for each case, so a message from the previous one can't satisfy the search below.
        std::string error;
        EXPECT_EQ(SSML_INVALID, ssmlConvert(c.doc, false, doc, error)) << c.doc;
        EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    }
}

}  // namespace
