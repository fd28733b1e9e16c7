/* The public header compiles on its own as C and links against the library. */
#include "koravel.h"

#include <stddef.h>

int main(void) {
    MessageBlock block;
    OutputItem item;
    char code[KV_CODE_INFO_SIZE];
    const char *banner = stdVers();
    block.slots = 2;
    item.next = NULL;
    (void)block;
    (void)item;
    if (TtsEgGetCodeInfo(code) != code || code[32] != 0) return 1;
    return banner != NULL && banner[0] == 'K' ? 0 : 1;
}
