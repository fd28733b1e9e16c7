/*
 * koravel.h - the host interface of the Koravel French text pre-processing module.
 *
 * This is the one header a speech engine (the host) includes. It declares the
 * exported functions, the records the host and the module exchange (MessageBlock,
 * OutputItem), the indices and call shapes of the services the host supplies,
 * the result codes and the output item types. Everything else is internal.
 *
 * Calling convention: on 32-bit Windows every export and every host service is
 * __stdcall (KV_CALL). Elsewhere both are plain C functions.
 *
 * Layout: MessageBlock and OutputItem have fixed offsets on the 32-bit DLL
 * (MessageBlock 0, 2, 4, 8, 12, 16; OutputItem 0 to 24 with a 32-bit next).
 * A 64-bit build keeps the field order with natural pointer sizes.
 */
#ifndef KORAVEL_H
#define KORAVEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KV_CALL __stdcall
#if defined(KORAVEL_BUILD)
#define KV_EXPORT /* named and numbered by koravel.def */
#else
#define KV_EXPORT __declspec(dllimport)
#endif
typedef long KvHResult; /* the platform's HRESULT */
#else
#define KV_CALL
#if defined(KORAVEL_BUILD)
#define KV_EXPORT __attribute__((visibility("default")))
#else
#define KV_EXPORT
#endif
typedef int32_t KvHResult;
#endif

/* ---- Limits ------------------------------------------------------------ */

#define MAX_INSTANCES 64       /* handles 1 to 64 */
#define MSG_BUFFER_SIZE 1280   /* every message buffer, text and counts */
#define HOST_SERVICE_SLOTS 15  /* service entries the module keeps */
#define KV_MIN_SERVICES 7      /* entries 0 to 6 must be counted */
#define KV_CODE_INFO_SIZE 33   /* bytes written by TtsEgGetCodeInfo */

/* ---- Host services ------------------------------------------------------- */

/* Index of each service in the function and data-word arrays. Service i is
 * always called with data word i as its first argument. */
enum KvServiceIndex {
    SVC_READ = 0,       /* read input text                         (required) */
    SVC_ALLOC = 1,      /* allocate memory                         (required) */
    SVC_REALLOC = 2,    /* resize memory                           (required) */
    SVC_RELEASE = 3,    /* release memory                          (required) */
    SVC_ITEM_ALLOC = 4, /* allocate one OutputItem                 (required) */
    SVC_ITEM_SPARE = 5, /* stored with service 4, never called     (required) */
    SVC_LOOKUP = 6      /* dictionary lookup of a token; may be none, but counted */
};

/* An entry of the host's function array; cast to the shape of its index. */
typedef void (*KvService)(void);

/* SVC_READ: on entry *count is the room at dest. Write at most that many bytes
 * of Windows-1252 text and always store in *count how many were written.
 * Answer 0 or -5 when bytes were delivered (none at all means end of input),
 * -2 when nothing is available now but more may come, anything else on failure. */
typedef int32_t(KV_CALL *KvReadFn)(void *data, uint8_t *dest, uint32_t *count);
/* SVC_ALLOC: size bytes; kind is 2 for the module's own blocks and message
 * buffers, 3 for a property answer allocated for the caller. None on failure. */
typedef void *(KV_CALL *KvAllocFn)(void *data, uint32_t size, int32_t kind);
/* SVC_REALLOC: the old contents move along; none on failure, the old block
 * then stays valid. */
typedef void *(KV_CALL *KvReallocFn)(void *data, void *block, uint32_t size);
/* SVC_RELEASE: gives back a block from SVC_ALLOC or SVC_REALLOC. */
typedef void(KV_CALL *KvReleaseFn)(void *data, void *block);
/* SVC_ITEM_ALLOC: a fresh OutputItem whose next is none, or none. The items
 * belong to the host; the module never releases them. */
typedef struct OutputItem *(KV_CALL *KvItemAllocFn)(void *data);
/* SVC_LOOKUP: token is NUL-terminated; out has room for 1024 bytes. Answer 1
 * with the replacement in out and its byte count in *length; -1 or -2 when the
 * token is unknown as written (the module then tries trimmed and lower-cased
 * variants); any other answer when no variant is to be tried. A replacement
 * that starts with 0x10 (2 framing bytes at each end) asks for plain-word
 * reading over it; 0x11 (3 framing bytes at each end, third byte '+' or '~')
 * asks for a verbatim section. */
typedef int32_t(KV_CALL *KvLookupFn)(void *data, const char *token, char *out, int32_t *length);

/* ---- Records the host sees ------------------------------------------------ */

typedef struct MessageEntry {
    uint32_t size; /* on entry: the buffer's size when data is present; on return: the text length */
    uint8_t *data; /* the buffer, or none (the module then attaches one of MSG_BUFFER_SIZE bytes) */
} MessageEntry;

/* The host's record for one message request. entries[0] receives the text in
 * the host's character set, entries[1] one count byte per text position: the
 * number of output items whose output position lies that many bytes after
 * the message item's (saturating at 255). A host buffer must hold at least
 * MSG_BUFFER_SIZE bytes; since size holds the text length on return, set it
 * back to MSG_BUFFER_SIZE (or take the buffer out) before the next request. */
typedef struct MessageBlock {
    uint16_t used;           /* buffers attached; the module adds 1 for each it attaches */
    int16_t slots;           /* buffer entries the record has room for, at least 2 */
    MessageEntry entries[2]; /* text, counts; further entries are never touched */
} MessageBlock;

/* Output item types, one bit each; the item mask ("Ms") selects them. */
enum KvItemType {
    IT_MESSAGE = 1,   /* always first, always made; value = message flags */
    IT_WORD = 2,      /* a word position; value 0x30 */
    IT_BOOKMARK = 8,  /* value = the bookmark number */
    IT_PARAM = 16,    /* value = parameter code (low 16 bits) and setting (high 16 bits) */
    IT_PAUSE = 32,    /* value = the pause */
    IT_WAIT = 128,    /* value = 0x30 + the wait digit */
    IT_END = 0x10000  /* why the message ended (KvEndReason); outside the default mask */
};

/* IT_END values: one item per text message (none for a message without text),
 * last in the list, with both lengths 0, at the end of the message item's
 * input span and of the message's text as the host receives it (the message
 * item's outPos plus the text length). Ask for them with the mask bit
 * 0x10000, for example "Ms 131065" (0x1FFF9). A sentence's final punctuation
 * is its reason also at a paragraph break and at the end of the input. */
enum KvEndReason {
    KV_END_FULL_STOP = 1,   /* sentence end: full stop */
    KV_END_QUESTION = 2,    /* sentence end: question mark */
    KV_END_EXCLAMATION = 3, /* sentence end: exclamation mark */
    KV_END_ELLIPSIS = 4,    /* sentence end: ellipsis */
    KV_END_COLON = 5,       /* sentence end: colon */
    KV_END_SEMICOLON = 6,   /* sentence end: semicolon */
    KV_END_PARAGRAPH = 7,   /* paragraph end without final punctuation */
    KV_END_LINE = 8,        /* line end (terminator mode; a list item on the next line, broad rule) */
    KV_END_COMMAND = 9,     /* an end command, or a command that begins a message of its own */
    KV_END_TEXT_NAME = 10,  /* a text name */
    KV_END_INPUT = 11,      /* the input stopped without final punctuation */
    KV_END_CUT_COMMA = 12,  /* cut for length at a comma (or colon) */
    KV_END_CUT_BLANK = 13,  /* cut for length at a blank */
    KV_END_CUT_HARD = 14,   /* cut for length inside a word */
    KV_END_UNIT = 15        /* one unit in word or spell mode */
};

/* IT_MESSAGE flags: byte 0 class, byte 1 class argument, byte 2 speaker gender
 * (1 male, 2 female), byte 3 speaker number. */
enum KvMessageClass {
    KV_CLASS_TEXT = 1,
    KV_CLASS_TEXT_NAME = 2,
    KV_CLASS_BEEP = 16,
    KV_CLASS_TONE = 32,
    KV_CLASS_ART = 64,
    KV_CLASS_RESET = 128
};

/* IT_PARAM codes (low 16 bits of the value). */
enum KvParamCode {
    KV_PARAM_VOLUME = 1,
    KV_PARAM_PITCH = 2,
    KV_PARAM_RATE = 4,
    KV_PARAM_SPEED = 8,
    KV_PARAM_CHARACTER = 16
};

typedef struct OutputItem {
    int32_t type;            /* one KvItemType bit */
    int32_t inPos;           /* input position of the event */
    int32_t inLen;           /* input length */
    int32_t outPos;          /* output position */
    int32_t outLen;          /* output length */
    uint32_t value;          /* type-specific value */
    struct OutputItem *next; /* next item, none at the end */
} OutputItem;

/* ---- Result codes of the exports --------------------------------------------- */

enum KvResult {
    KV_OK = 0,             /* done; stdGetMessage: a message (maybe without text) */
    KV_E_OPEN = -1,        /* stdOpen: no instance could be opened */
    KV_E_NOT_YET = -2,     /* stdGetMessage: no input now, ask again later */
    KV_E_FAILED = -3,      /* refused or failed */
    KV_E_HANDLE = -4,      /* the handle names no open instance */
    KV_E_TEXT_END = -5,    /* stdGetMessage: the text is finished */
    KV_E_INCOMPLETE = -6,  /* stdSetResources: services incomplete */
    KV_E_BUSY = -7         /* stdSetResources: a text is in progress */
};

#define KV_SELFREG_E_CLASS ((KvHResult)0x80040201L)

/* ---- Exports (ordinals of the Windows DLL in brackets) ---------------------- */

/* [4] Opens an instance over the host's services (count entries in both
 * arrays, at least 7). out, when present, receives 2. Returns a handle 1-64. */
KV_EXPORT int32_t KV_CALL stdOpen(int32_t *out, const KvService *functions, void *const *data,
                                  uint32_t count, void *reserved1, void *reserved2);
/* [1] Closes an instance, ending a text in progress. 0 or -4. */
KV_EXPORT int32_t KV_CALL stdClose(int32_t handle);
/* [6] The version banner: several lines, the first "KELVO V2.03". */
KV_EXPORT const char *KV_CALL stdVers(void);
/* [5] Replaces the services between texts. 0, -3, -4, -6 or -7. */
KV_EXPORT int32_t KV_CALL stdSetResources(int32_t handle, const KvService *functions,
                                          void *const *data, uint32_t count);
/* [2] A control command: "set readmode spell|word|sentence|terminator",
 * "get readmode" (result buffer of at least 11 bytes), "set sentences
 * strict|broad" (the sentence-end rule: strict, the default, or broad, which
 * also ends sentences before digits, dashes and brackets, at list items,
 * after the ellipsis byte; kept across texts and resets), "get sentences"
 * (result buffer with room for the name and its NUL), "Ms <mask>" (decimal;
 * 0x10000 adds the IT_END items), "reset". 0, -3 or -4. */
KV_EXPORT int32_t KV_CALL stdCommand(int32_t handle, uint32_t argc, const char *const *argv,
                                     uint32_t resultSize, char *result);
/* [3] The next message: 0 delivered, -2 no input now, -3 failed, -4 bad
 * handle, -5 text finished. *items receives the first output item. */
KV_EXPORT int32_t KV_CALL stdGetMessage(int32_t handle, MessageBlock *block, OutputItem **items);
/* [99] Copies the module's 32-byte code block into dest (33 bytes written). */
KV_EXPORT char *KV_CALL TtsEgGetCodeInfo(char *dest);
/* [97] Writes the module's registry entries. 0 or KV_SELFREG_E_CLASS. */
KV_EXPORT KvHResult KV_CALL DllRegisterServer(void);
/* [98] Removes them again. Always 0. */
KV_EXPORT KvHResult KV_CALL DllUnregisterServer(void);

#ifdef __cplusplus
}
#endif

#endif /* KORAVEL_H */
