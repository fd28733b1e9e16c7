/*
 * ordinals_check.c - loads KORAVEL.DLL by name, as an engine does, and checks
 * its export table: every export resolves by its fixed ordinal to the same
 * address as by its plain name, the table holds exactly these names (none
 * decorated with @N), no other ordinal resolves, and the calls that need no
 * instance answer through their ordinals. Windows only; exits 0 when all hold.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

static const struct {
    /* An inline array, so the longest name, DllUnregisterServer, needs 20 bytes with its
       terminator and fits. */
    char name[24];
    WORD ordinal;
} expected[] = {
    {"stdClose", 1},          {"stdCommand", 2},         {"stdGetMessage", 3},
    {"stdOpen", 4},           {"stdSetResources", 5},    {"stdVers", 6},
    {"DllRegisterServer", 97}, {"DllUnregisterServer", 98}, {"TtsEgGetCodeInfo", 99},
};
#define EXPECTED_COUNT (sizeof expected / sizeof expected[0])

/* With __stdcall the called function removes its own arguments from the stack, so these types must
   agree with the exports in argument size as well as convention. */
typedef const char *(__stdcall *VersFn)(void);
typedef char *(__stdcall *CodeInfoFn)(char *dest);
typedef int32_t(__stdcall *CloseFn)(int32_t handle);

static int failures;

/* Counts the failure and returns, so one run can report several mismatches; main turns a nonzero
   count into exit code 1. */
static void fail(const char *what, const char *name) {
    fprintf(stderr, "FAIL: %s: %s\n", what, name);
    ++failures;
}

static int isExpectedOrdinal(DWORD ordinal) {
    size_t i;
    for (i = 0; i < EXPECTED_COUNT; ++i)
        if (expected[i].ordinal == ordinal) return 1;
    return 0;
}

/* Walks the loaded image's export directory. */
static void checkExportDirectory(HMODULE dll) {
    /* In a loaded image the directory's addresses are offsets from the module base, so adding base
       is enough and no section lookup is needed. */
    const BYTE *base = (const BYTE *)dll;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
    const IMAGE_NT_HEADERS32 *nt = (const IMAGE_NT_HEADERS32 *)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY *dir = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const IMAGE_EXPORT_DIRECTORY *exports;
    const DWORD *names;
    const WORD *ordinals;
    DWORD i;
    size_t k;

    if (nt->FileHeader.Machine != IMAGE_FILE_MACHINE_I386) fail("not a 32-bit x86 image", "KORAVEL.DLL");
    /* Without this return, a zero address would make the image's own header be read as an export
       directory. */
    if (dir->Size == 0) {
        fail("no export directory", "KORAVEL.DLL");
        return;
    }
    exports = (const IMAGE_EXPORT_DIRECTORY *)(base + dir->VirtualAddress);
    names = (const DWORD *)(base + exports->AddressOfNames);
    ordinals = (const WORD *)(base + exports->AddressOfNameOrdinals);
    /* An equal count, together with the unknown-name check below, also catches a missing export,
       since export names are distinct. */
    if (exports->NumberOfNames != EXPECTED_COUNT) fail("number of exported names", "KORAVEL.DLL");
    for (i = 0; i < exports->NumberOfNames; ++i) {
        const char *name = (const char *)(base + names[i]);
        /* The name-ordinal array holds indexes into the address table, not final ordinals. With a
           Base of 1, index 98 means ordinal 99. */
        DWORD ordinal = exports->Base + ordinals[i];
        int known = 0;
        if (strchr(name, '@')) fail("decorated export name", name);
        for (k = 0; k < EXPECTED_COUNT; ++k)
            if (strcmp(expected[k].name, name) == 0) {
                known = 1;
                if (expected[k].ordinal != ordinal) fail("export under another ordinal", name);
            }
        if (!known) fail("unexpected export", name);
        printf("%5lu  %s\n", (unsigned long)ordinal, name);
    }
}

int main(void) {
    HMODULE dll = LoadLibraryA("KORAVEL.DLL");
    size_t i;
    DWORD ordinal;

    if (!dll) {
        fprintf(stderr, "FAIL: cannot load KORAVEL.DLL (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    checkExportDirectory(dll);

    for (i = 0; i < EXPECTED_COUNT; ++i) {
        /* MAKEINTRESOURCEA puts the number in the low word of a pointer whose upper part is zero,
           which GetProcAddress takes as an ordinal instead of a name. */
        FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(expected[i].ordinal));
        FARPROC byName = GetProcAddress(dll, expected[i].name);
        /* A missing ordinal is reported once, not also as a mismatch. A name that fails to resolve
           while its ordinal works shows up as a difference. */
        if (!byOrdinal) fail("ordinal does not resolve", expected[i].name);
        else if (byOrdinal != byName) fail("ordinal and name resolve differently", expected[i].name);
    }
    /* Covers the gap from 7 to 96 and the ordinals just past 99; anything above 128 is not probed
       here. */
    for (ordinal = 1; ordinal <= 128; ++ordinal)
        if (!isExpectedOrdinal(ordinal) && GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)))
            fail("an ordinal outside the table resolves", "KORAVEL.DLL");

    {
        FARPROC found[3];
        VersFn vers;
        CodeInfoFn codeInfo;
        CloseFn closeFn;
        char code[40];
        int round;
        /* These literals repeat the table's ordinals for stdVers, TtsEgGetCodeInfo and stdClose. A
           null result was already reported by the loop above, so each use below merely skips it. */
        found[0] = GetProcAddress(dll, MAKEINTRESOURCEA(6));
        found[1] = GetProcAddress(dll, MAKEINTRESOURCEA(99));
        found[2] = GetProcAddress(dll, MAKEINTRESOURCEA(1));
        /* Copied, not cast: the exports' real types differ from FARPROC's. */
        memcpy(&vers, &found[0], sizeof vers);
        memcpy(&codeInfo, &found[1], sizeof codeInfo);
        memcpy(&closeFn, &found[2], sizeof closeFn);
        /* Compares the first 12 characters, newline included, so the banner may continue with
           further text. */
        if (vers && strncmp(vers(), "KELVO V2.03\n", 12) != 0) fail("version banner", "stdVers");
        if (codeInfo) {
            /* The 0x55 fill makes writes visible: a zero at index 32 must have come from the call,
               and an intact 0x55 at index 33 shows that it stopped after 33 bytes. */
            memset(code, 0x55, sizeof code);
            if (codeInfo(code) != code || code[32] != 0 || code[33] != 0x55)
                fail("33 bytes with a final zero", "TtsEgGetCodeInfo");
        }
        /* Many calls through the pointer: a calling-convention mismatch
         * would leave the stack unbalanced. */
        for (round = 0; closeFn && round < 1000; ++round)
            if (closeFn(0) != -4 || closeFn(65) != -4) {
                /* Leaving at the first wrong answer keeps a broken export from being reported up
                   to 1000 times. */
                fail("handles 0 and 65 give -4", "stdClose");
                break;
            }
    }
    /* The function pointers must not be called after this, so all calls into the DLL come before
       it. */
    FreeLibrary(dll);
    if (failures) return 1;
    printf("KORAVEL.DLL: %u exports by name and ordinal\n", (unsigned)EXPECTED_COUNT);
    return 0;
}
