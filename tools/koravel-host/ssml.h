// ssml.h - SSML documents as koravel-host reads them: a whole document is
// parsed with a real XML parser and converted to the text the module reads,
// Windows-1252 with embedded commands, before anything is printed.
//
// Elements map onto the commands: <p> a paragraph break, <s> a message end
// (ESC E) at both ends, <break> a pause in milliseconds, <prosody> rate,
// pitch and volume on the 1 to 9 scale (set back at its end tag), <mark> a
// bookmark, <say-as interpret-as="characters|spell-out|digits"> a spelled
// region, <say-as> "ordinal", "telephone" and "time" their content in the
// form the module's verbalisation reads that way ("3e", "01 23 45 67 89",
// "14 h 30"), "cardinal", "date" and "currency" their content as written,
// <voice> a speaker, <sub> its alias, <phoneme> the pronunciation command
// before its content, <audio> its content. <speak> and <audio> only hold
// text; <desc>, <meta>, <metadata> and <lexicon> are not read. Any other
// element gives one warning per name and its content is read. Whitespace
// runs become one space. Text goes through the best fit (bestfit.h).
// External entities and external DTDs are never loaded: a reference to an
// entity the document does not define is an error.
#ifndef KORAVEL_HOST_SSML_H
#define KORAVEL_HOST_SSML_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/koravel-host/bestfit.h"

namespace khost {

enum SsmlStatus {
    SSML_OK = 0,        // converted
    SSML_INVALID = -1,  // malformed, refers to an external entity, refused by the best fit, or no parser
};

struct SsmlDocument {
    std::string text;                            // what the module reads
    std::vector<BfSpan> spans;                   // per byte of text: the document bytes it comes from
    std::map<uint32_t, std::string> markNames;   // the names of named marks, by bookmark number
    std::vector<std::string> warnings;           // one line each, "line L, column C: ..."
    BestFit bestFit;                             // what the best fit did (its tallies)
    uint64_t sourceSize = 0;                     // bytes of the document
};

// Converts the document source into doc: SSML_OK, or SSML_INVALID with one
// line in error ("line L, column C: what"). strict: see bfInit.
SsmlStatus ssmlConvert(const std::string &source, bool strict, SsmlDocument &doc, std::string &error);

// The document bytes [start, end) that the module input bytes [inPos,
// inPos + inLen) come from; false when the span is empty or outside.
bool ssmlSourceSpan(const SsmlDocument &doc, uint32_t inPos, uint32_t inLen, uint64_t &start, uint64_t &end);

// Whether this build reads SSML, and with what ("expat 2.5.0" or "none").
bool ssmlAvailable();
const char *ssmlParser();

}  // namespace khost

#endif
