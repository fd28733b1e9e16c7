// dict_test.cc - the user dictionary behind the lookup service.
#include "tools/koravel-host/dict.h"

#include <cstdio>
#include <string>
#include <vector>

#include "testhost/fixture.h"

namespace {

using namespace khost;

class HostDict : public HostTest {
protected:
    ~HostDict() override { std::remove(path.c_str()); }
    int load(const std::string &text) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        dict = Dictionary{};
        return dictLoad(dict, path, InputEncoding::Utf8, error);
    }
    // One file per test: the tests run in parallel processes.
    std::string path = ::testing::TempDir() + "koravel_host_dict_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".tsv";
    Dictionary dict;
    std::string error;
};

TEST_F(HostDict, LoadsAndAnswers) {
    ASSERT_EQ(0, load("# comment\n\nchat\tfélin\r\nM.\tmonsieur\nchat\tmatou"));
    char out[1024];
    int32_t length = -7;
    EXPECT_EQ(1, dictLookup(dict, "chat", out, &length));  // the later entry wins
    EXPECT_EQ(std::string("matou"), std::string(out, static_cast<size_t>(length)));
    EXPECT_EQ(1, dictLookup(dict, "M.", out, &length));
    EXPECT_EQ("Monsieur", std::string(out));  // the token's capital
    length = -7;
    EXPECT_EQ(-1, dictLookup(dict, "Chat", out, &length));
    EXPECT_EQ(-7, length);  // untouched when unknown
}

TEST_F(HostDict, CapitalOfTheTokenAsFirstAsked) {
    // The module asks for "Mme" and then "mme"; the replacement takes the capital.
    ASSERT_EQ(0, load("mme\tmadame\nchat\tfélin\nonu\tONU\n"));
    struct Case {
        std::vector<const char *> asked;  // one token's questions, in order
        const char *want;                 // the answer to the last
    } cases[] = {
        {{"Mme"}, nullptr}, {{"Mme", "mme"}, "Madame"}, {{"mme"}, "madame"},
        {{"\xABMme,", "Mme", "mme"}, "Madame"},  // trimmed, then lower-cased
        {{"Chat.", "Chat", "chat"}, "F\xE9lin"},
        {{"Onu", "onu"}, "ONU"},                 // already a capital
        {{"Mmes", "mme"}, "madame"},             // another token: "s" is no trimmed part
        {{"Le", "le", "chat"}, "f\xE9lin"},
    };
    for (const Case &c : cases) {
        char out[1024];
        int32_t length = 0, answer = -1;
        for (const char *token : c.asked) answer = dictLookup(dict, token, out, &length);
        if (!c.want) {
            EXPECT_EQ(-1, answer);
            continue;
        }
        ASSERT_EQ(1, answer) << c.want;
        EXPECT_EQ(c.want, std::string(out, static_cast<size_t>(length)));
    }
}

TEST_F(HostDict, RejectsBadLines) {
    struct Case {
        std::string text;
        const char *fault;
    } cases[] = {
        {"chat\tfelin\nsans tabulation\n", ":2: expected a token"},
        {"\tvide\n", ":1: expected a token"},
        {"ok\tok\nchat\tf\xC3\n", ":2: invalid UTF-8"},
        {std::string(300, 'a') + "\tlong\n", ":1: token longer"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(-1, load(c.text)) << c.fault;
        EXPECT_NE(std::string::npos, error.find(path + c.fault)) << error;
    }
    EXPECT_EQ(-1, dictLoad(dict, path + ".missing", InputEncoding::Utf8, error));
    EXPECT_NE(std::string::npos, error.find("cannot open dictionary"));
}

}  // namespace
