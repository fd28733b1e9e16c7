// dict.h - the user dictionary that koravel-host serves through the lookup
// service.
//
// A dictionary file holds one entry per line: the token, a tab, and its
// replacement, in the input's encoding. Empty lines and lines that start
// with '#' are ignored; a later entry for the same token replaces an earlier
// one. The module looks tokens up as written and then trimmed and in lower
// case, so entries are best written in lower case without punctuation.
//
// Case: when the token a replacement stands for begins with a capital and
// the replacement with a lower-case letter, the replacement's first letter
// is made a capital ("Mme" with "mme<TAB>madame" gives "Madame"). The module
// asks for the lower-cased form only after the form as written was unknown,
// so the dictionary remembers the first form it was asked for a token and
// takes a later question as the same token's when it is that form, or the
// form without its leading non-word bytes, cut before trailing non-word
// bytes and full stops only, in any case.
#ifndef KORAVEL_HOST_DICT_H
#define KORAVEL_HOST_DICT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "tools/koravel-host/input.h"

namespace khost {

constexpr size_t kMaxToken = 256;        // longest token the module looks up
constexpr size_t kMaxReplacement = 767;  // leaves room for re-attached parts in 1024 bytes

struct Dictionary {
    std::unordered_map<std::string, std::string> entries;  // Windows-1252 token -> replacement
    uint64_t lookups = 0;                                  // lookup calls served
    uint64_t hits = 0;                                     // of which answered 1
    std::string asked;                                     // the token's form as first asked, until a hit
};

// Reads path into dict: 0, or -1 with one line naming the file, the line and
// the fault in error.
int dictLoad(Dictionary &dict, const std::string &path, InputEncoding encoding, std::string &error);

// As dictLoad, from file (not closed), path naming it in messages. Lines
// are read within GUARD_DICT_LINE bytes each and GUARD_DICT_LIMIT in all.
int dictRead(Dictionary &dict, std::FILE *file, const std::string &path, InputEncoding encoding, std::string &error);

// The lookup service's answer for token: 1 with the replacement in out (room
// for 1024 bytes) and its length in *length, -1 when the token is unknown.
int32_t dictLookup(Dictionary &dict, const char *token, char *out, int32_t *length);

// The same answer for a replacement found elsewhere (null when the token is
// unknown; at most kMaxReplacement bytes): the capital rule applied, the
// counts kept.
int32_t dictAnswer(Dictionary &dict, const char *token, const std::string *replacement, char *out,
                   int32_t *length);

}  // namespace khost

#endif
