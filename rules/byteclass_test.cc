// byteclass_test.cc - the byte-class table against the rule file's own
// definitions: each class marked "rule file" in rules/byteclass.h holds
// exactly the bytes of the definition it names in rules/koravel.l.
#include "rules/byteclass.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using ByteSet = std::bitset<256>;

// One byte of a flex class or pattern at s[i] (an escape or a plain byte);
// i moves past it.
unsigned readByte(const std::string &s, size_t &i) {
    if (s[i] != '\\') return static_cast<uint8_t>(s[i++]);
    char e = s[i + 1];
    i += 2;
    switch (e) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case 'f': return '\f';
    case 'x': {
        unsigned v = static_cast<unsigned>(std::stoul(s.substr(i, 2), nullptr, 16));
        i += 2;
        return v;
    }
    default: return static_cast<uint8_t>(e);
    }
}

// The bytes of a bracket expression "[...]" (negation and ranges included).
ByteSet parseClass(const std::string &s) {
    ByteSet set;
    size_t i = 1;
    bool negated = s[i] == '^';
    if (negated) ++i;
    while (i < s.size() && s[i] != ']') {
        unsigned lo = readByte(s, i);
        unsigned hi = lo;
        if (s[i] == '-' && s[i + 1] != ']') {
            ++i;
            hi = readByte(s, i);
        }
        for (unsigned b = lo; b <= hi; ++b) set.set(b);
    }
    return negated ? ~set : set;
}

// The definitions of the rule file's first section: name, then its pattern.
std::map<std::string, std::string> ruleDefinitions() {
    std::ifstream in(KORAVEL_RULE_FILE);
    std::map<std::string, std::string> defs;
    std::string line;
    while (std::getline(in, line) && line != "%%") {
        if (line.empty() || !(std::isupper(static_cast<unsigned char>(line[0])))) continue;
        size_t nameEnd = line.find_first_of(" \t");
        size_t start = line.find_first_not_of(" \t", nameEnd);
        if (nameEnd == std::string::npos || start == std::string::npos) continue;
        size_t end = line.find_last_not_of(" \t");
        defs[line.substr(0, nameEnd)] = line.substr(start, end + 1 - start);
    }
    return defs;
}

ByteSet tableClass(uint16_t flag) {
    ByteSet set;
    for (unsigned b = 0; b < 256; ++b)
        if (kByteClasses.flags[b] & flag) set.set(b);
    return set;
}

std::string bytesOf(const ByteSet &set) {
    std::ostringstream out;
    for (unsigned b = 0; b < 256; ++b)
        if (set[b]) out << std::hex << "0x" << b << ' ';
    return out.str();
}

}  // namespace

TEST(RulesByteClass, AgreesWithTheRuleFile) {
    std::map<std::string, std::string> defs = ruleDefinitions();
    ASSERT_FALSE(defs.empty()) << "no definitions read from " << KORAVEL_RULE_FILE;
    const struct {
        const char *name;
        uint16_t flag;
    } classes[] = {
        {"BLANK", BC_BLANK},     {"HSPACE", BC_HSPACE},   {"SENT", BC_SENT},       {"DIGIT", BC_DIGIT},
        {"CLOSER", BC_CLOSER},   {"BRACKET", BC_BRACKET}, {"TRAILER", BC_TRAILER},
    };
    for (const auto &c : classes) {
        ASSERT_TRUE(defs.count(c.name)) << c.name << " is not defined in the rule file";
        ASSERT_EQ('[', defs[c.name][0]) << c.name << " is not a bracket expression";
        ByteSet rule = parseClass(defs[c.name]);
        ByteSet table = tableClass(c.flag);
        EXPECT_EQ(rule, table) << c.name << ": rule file " << bytesOf(rule) << "/ table " << bytesOf(table);
    }
    // The line ends: the first byte of each alternative of NL, but the form
    // feed, which is a paragraph break of its own.
    ASSERT_TRUE(defs.count("NL"));
    ByteSet firsts;
    std::istringstream alternatives(defs["NL"]);
    for (std::string alt; std::getline(alternatives, alt, '|');) {
        size_t i = 0;
        firsts.set(readByte(alt, i));
    }
    EXPECT_TRUE(firsts['\f']);
    firsts.reset('\f');
    EXPECT_EQ(firsts, tableClass(BC_LINE_END)) << "NL: " << bytesOf(firsts);
}

TEST(RulesByteClass, ParsesBracketExpressions) {
    EXPECT_EQ(ByteSet().set('a').set('b').set('c').set('-'), parseClass("[a-c\\x2D]"));
    EXPECT_EQ(254u, parseClass("[^\\n\\]]").count());
    EXPECT_EQ(ByteSet().set(0x91).set(0x92).set(0x93), parseClass("[\\x91-\\x93]"));
}
