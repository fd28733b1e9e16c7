// Temporary weak definitions of functions whose modules are not yet built
// into the tree; each real definition overrides its stub at link time.
#include "host/message.h"
#include "host/services.h"
#include "host/spell.h"
#include "koravel.h"
#include "scanner/scan.h"
#include "lexicon/chclass.h"
#include "lexicon/lex.h"
#include "rules/actions.h"
#include "segment/chunk.h"
#include "segment/item.h"
#include "segment/subst.h"

// Gives the linker a fallback for each function here, with a neutral or failing answer. Only
// scanCreate and scanDestroy manage memory, one record taken from and returned to the same host;
// the others keep no state. Parameter types must match the declarations exactly, because C++
// encodes them in the symbol name and a strong function with different ones would not replace its
// stub.
#define KV_WEAK __attribute__((weak))

// Sets only host, which scanDestroy needs for the release; other fields stay as hostAlloc left
// them. A refused allocation comes back as null.
KV_WEAK ScanContext *scanCreate(HostServices *host) {
    auto *ctx = static_cast<ScanContext *>(hostAlloc(host, sizeof(ScanContext)));
    if (ctx) ctx->host = host;
    return ctx;
}
// Reads host out of the record before releasing it, then clears the caller's pointer, so a second
// call does nothing. ref itself must not be null.
KV_WEAK void scanDestroy(ScanContext **ref) {
    if (*ref) hostRelease((*ref)->host, *ref);
    *ref = nullptr;
}
KV_WEAK void scanReset(ScanContext *, uint8_t) {}
KV_WEAK void scanRestoreModes(ScanContext *, int32_t, uint32_t, uint32_t, uint32_t) {}
KV_WEAK int32_t yylex(ScanContext *, ScanOutput *) { return SCAN_FAILED; }
KV_WEAK int32_t scanRuleDispatch(ScanContext *, ScanOutput *, int32_t) { return SCAN_CONTINUE; }
KV_WEAK int32_t msgRequest(TpInstance *, MessageBlock *, OutputItem **) { return MSG_FAILED; }
KV_WEAK int32_t spellPrepass(TpInstance *) { return 0; }
extern "C" {
// Reports failure, since nothing is written to the registry.
KV_WEAK KvHResult KV_CALL DllRegisterServer(void) { return KV_SELFREG_E_CLASS; }
KV_WEAK KvHResult KV_CALL DllUnregisterServer(void) { return 0; }
}

// Scanner engine services used by the actions.
KV_WEAK void yyless(ScanContext *) {}
KV_WEAK void scanEnter(ScanContext *, int32_t) {}
KV_WEAK int32_t scanCondition(const ScanContext *) { return 0; }
// Zeroes the count before failing, so the caller never sees a stale length.
KV_WEAK int32_t scanReadInput(void *, char *, uint16_t *count, uint16_t) { *count = 0; return -1; }

// Lexicon.
KV_WEAK int chIsLower(int) { return 0; }
KV_WEAK int chIsUpper(int) { return 0; }
KV_WEAK int chIsWordChar(int) { return 0; }
KV_WEAK int chToLower(int c) { return c; }
// Answers "not listed" and, unlike the search in lexicon/abbrev.cc, leaves work->found unchanged.
KV_WEAK int lexFindAbbrev(LexWork *, int16_t *, int16_t *) { return 0; }
KV_WEAK int lexFindSpelled(LexWork *, int16_t *, int16_t *) { return 0; }

// Segmentation and output.
KV_WEAK int32_t chunkNext(ReadSettings *, uint16_t *, Mark **, const char *, MarkList *) { return -1; }
// Hands back the caller's own list, so the result stays usable as a pointer.
KV_WEAK OutputItemList *itemListInit(OutputItemList *list) { return list; }
KV_WEAK OutputItemList *itemListBind(OutputItemList *list, KvItemAllocFn, void *, KvService, void *) { return list; }
KV_WEAK int32_t itemsFromMarks(Mark *, OutputItemList *) { return -1; }
KV_WEAK int32_t msgSubstitute(MessageFrame *, Mark *) { return 0; }
KV_WEAK int32_t msgInsertCommands(MessageFrame *, Mark *) { return 0; }

// Message functions of the rule actions.
KV_WEAK void scanBeginMessage(ScanContext *) {}
KV_WEAK void scanCommitPending(ScanContext *) {}
KV_WEAK void scanCloseSegment(ScanContext *) {}
// Reports success without writing to the ScanOutput.
KV_WEAK bool scanHandOver(ScanContext *, ScanOutput *) { return true; }
KV_WEAK void scanPadEmptyMessage(ScanContext *) {}
