// dict.cc - loading the user dictionary and answering lookups.
#include "tools/koravel-host/dict.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace khost {

int dictLoad(Dictionary &dict, const std::string &path, InputEncoding encoding, std::string &error) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open dictionary '" + path + "': " + std::strerror(errno);
        return -1;
    }
    std::string line, token, replacement;
    unsigned long number = 0;
    int status = 0;
    for (bool more = true; more && status == 0;) {
        line.clear();
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') line += static_cast<char>(c);
        more = c != EOF;
        if (!more && line.empty()) break;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string where = path + ":" + std::to_string(number) + ": ";
        size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) {
            error = where + "expected a token, a tab and its replacement";
            status = -1;
        } else if (convertText(line.substr(0, tab), encoding, token, error) != 0 ||
                   convertText(line.substr(tab + 1), encoding, replacement, error) != 0) {
            error = where + error;
            status = -1;
        } else if (token.size() > kMaxToken || replacement.size() > kMaxReplacement) {
            error = where + "token longer than " + std::to_string(kMaxToken) +
                    " or replacement longer than " + std::to_string(kMaxReplacement) + " bytes";
            status = -1;
        } else if (token.find('\0') != std::string::npos || replacement.find('\0') != std::string::npos) {
            error = where + "a NUL byte";
            status = -1;
        } else {
            dict.entries[token] = replacement;
        }
    }
    if (status == 0 && std::ferror(file)) {
        error = "cannot read dictionary '" + path + "': " + std::strerror(errno);
        status = -1;
    }
    std::fclose(file);
    return status;
}

int32_t dictLookup(Dictionary &dict, const char *token, char *out, int32_t *length) {
    ++dict.lookups;
    auto found = dict.entries.find(token);
    if (found == dict.entries.end()) return -1;
    ++dict.hits;
    std::memcpy(out, found->second.data(), found->second.size());
    out[found->second.size()] = '\0';
    *length = static_cast<int32_t>(found->second.size());
    return 1;
}

}  // namespace khost
