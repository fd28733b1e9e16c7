// dict_test.cc - the user dictionary behind the lookup service.
#include "tools/koravel-host/dict.h"

#include <cstdio>
#include <string>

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
    EXPECT_EQ("monsieur", std::string(out));
    length = -7;
    EXPECT_EQ(-1, dictLookup(dict, "Chat", out, &length));
    EXPECT_EQ(-7, length);  // untouched when unknown
}

TEST_F(HostDict, RejectsBadLines) {
    struct Case {
        std::string text;
        const char *fault;
    } cases[] = {
        {"chat\tfelin\nsans tabulation\n", ":2: expected a token"},
        {"\tvide\n", ":1: expected a token"},
        {"ok\tok\nchat\tf\xC3\n", ":2: invalid UTF-8"},
        {"pi\t\xCF\x80\n", ":1: U+03C0 has no Windows-1252 form"},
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
