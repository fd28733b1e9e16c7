// scan_harness.cc - the scanning test harness.
#include "testhost/scan_harness.h"

#include <cstdio>

#include "base/services.h"
#include "base/textbuf.h"
#include "testhost/testhost.h"

namespace {

// Expected scans are compared as text, so changing a label here breaks the tables that use it. The
// labels are not always the enumerator's name: MK_SCAN_MODE gives MODE and MK_READ_MODE gives
// READ. A kind without a case shows as "?".
const char *kindName(int32_t kind) {
    switch (kind) {
    case MK_PP: return "PP";
    case MK_ANCHOR: return "ANCHOR";
    case MK_WORD: return "WORD";
    case MK_SCAN_MODE: return "MODE";
    case MK_QUOTE: return "QUOTE";
    case MK_POS: return "POS";
    case MK_READ_MODE: return "READ";
    case MK_RATE: return "RATE";
    case MK_PIT: return "PIT";
    case MK_VOL: return "VOL";
    case MK_S: return "S";
    case MK_SPK: return "SPK";
    case MK_WAIT: return "WAIT";
    case MK_RST: return "RST";
    case MK_P: return "P";
    case MK_SPELL: return "SPELL";
    case MK_PRON: return "PRON";
    case MK_CHR: return "CHR";
    case MK_ART: return "ART";
    case MK_PAU: return "PAU";
    case MK_BEEP: return "BEEP";
    case MK_TONE: return "TONE";
    case MK_MRK: return "MRK";
    default: return "?";
    }
}

}  // namespace

std::string scanRenderMark(const Mark *m) {
    // The longest label has 6 characters, the four numbers take at most 10, 11, 10 and 11, and the
    // punctuation takes 5: 53 in all, well within the array.
    char span[96];
    std::snprintf(span, sizeof span, "%s(%u,%d;%u,%d)", kindName(m->kind), unsigned(m->inPos),
                  int(m->inLen), unsigned(m->outPos), int(m->outLen));
    std::string s = span;
    if (m->kind == MK_WORD) return s;
    // A null name gives none without quotes, which keeps it distinct from an empty name, shown as
    // "".
    if (m->kind == MK_PP) return s + "=" + (markName(m) ? "\"" + std::string(markName(m)) + "\"" : "none");
    // A bookmark number is unsigned 32 bits, whatever the width of value.
    if (m->kind == MK_MRK) return s + "=" + std::to_string(static_cast<uint32_t>(m->value));
    return s + "=" + std::to_string(static_cast<long long>(m->value));
}

namespace {

// The short labels of a result in the expected texts.
const char *resultLabel(int32_t result) {
    switch (result) {
    case SCAN_END_INPUT: return "0";
    case SCAN_SENTENCE: return "1";
    case SCAN_TERMINATOR: return "2";
    case SCAN_NOT_YET: return "-1";
    case SCAN_FAILED: return "-3";
    default: return "?";
    }
}

}  // namespace

std::string scanRender(const std::vector<ScanPiece> &pieces) {
    std::string s;
    // The space after the bracket is written even when there are no marks, so an empty last piece
    // reads "0 [] " and an expected row must end in that space too.
    for (const ScanPiece &p : pieces) s += std::string(resultLabel(p.result)) + " [" + p.text + "] " + p.marks + "\n";
    return s;
}

std::string scanLines(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines) s += l + "\n";
    return s;
}

// If rulesCreate yields null, ctx stays null and next() answers SCAN_FAILED. The options are
// applied after the reset so that they have the last word.
ScanHarness::ScanHarness(HostServices *services, const ScanOptions &opts) : options(opts) {
    ctx = rulesCreate(services);
    if (!ctx) return;
    rulesReset(ctx, 1);
    ctx->sentences = options.sentences;
    ctx->readMode = options.readMode;
    rulesRestoreModes(ctx, options.scanMode, options.spell, options.pron, options.readMode);
}

ScanHarness::~ScanHarness() { rulesDestroy(&ctx); }

ScanPiece ScanHarness::next() {
    ScanPiece piece{SCAN_FAILED, "", ""};
    if (!ctx) return piece;
    TextBuffer *text = tbCreate(ctx->host);
    MarkList marks{nullptr, nullptr};
    RulesOutput out{text, &marks};
    piece.result = yylex(ctx, &out);
    // The piece's text starts at pos, not at the start of the buffer.
    if (text && text->text) piece.text.assign(text->text + text->pos, tbRemaining(text));
    for (const Mark *m = marks.head; m; m = m->next) {
        if (m->kind == MK_WORD && !options.words) continue;
        if (!piece.marks.empty()) piece.marks += ' ';
        piece.marks += scanRenderMark(m);
    }
    // The marks and text are already copied into strings, so both can go back to the host before
    // the piece is returned.
    markListClear(&marks, ctx->host);
    tbDestroy(&text);
    return piece;
}

std::vector<ScanPiece> ScanHarness::run() {
    std::vector<ScanPiece> pieces;
    while (pieces.size() < options.maxPieces) {
        pieces.push_back(next());
        int32_t r = pieces.back().result;
        if (r == SCAN_FAILED || r == SCAN_NOT_YET) break;
        // SCAN_END_INPUT alone does not stop the loop; scanning goes on until the context also has
        // endedAtInput set.
        if (r == SCAN_END_INPUT && ctx->endedAtInput) break;
    }
    return pieces;
}

std::string scanAll(TestHost &host, HostServices *services, const std::string &input,
                    const ScanOptions &options) {
    // The services must be built over this same host, as HostTest does. The harness is destroyed
    // on return, before the fixture counts outstanding blocks.
    host.feed(input);
    ScanHarness h(services, options);
    return scanRender(h.run());
}
