/* typical.c - a small host built against an installed Koravel: it runs the
 * module over "Il part. Elle reste." and checks that the two sentences come
 * back as two messages, then the end of the text. Exit status 0 when they do.
 * Built once through pkg-config and once through find_package(Koravel). */
#include <koravel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Gives Koravel a set of callbacks that share one Host record, then pulls messages until a call
   answers something other than KV_OK. main points each service's data word at that record, so
   hostRead drains its text, the memory callbacks keep its block count and hostItem hands out its
   item slots. Each message lands in main's own buffers and is compared at once. The block count is
   judged after stdClose. */
#define MAX_ITEMS 64

struct Host {
    const char *text;                /* input not yet read */
    size_t left;                     /* its length */
    /* Raised by hostAlloc and lowered by hostRelease; resizing an existing block leaves it alone. */
    long blocks;                     /* module blocks outstanding */
    OutputItem items[MAX_ITEMS];     /* items of the current request */
    int itemCount;                   /* items handed out for it */
};

/* On entry *count is the room in dest, on return the bytes delivered. With 20 bytes left and room
   for 1024 it delivers 20, and the next call delivers 0, still with status 0. */
static int32_t KV_CALL hostRead(void *data, uint8_t *dest, uint32_t *count) {
    struct Host *h = data;
    size_t n = h->left < *count ? h->left : *count;
    memcpy(dest, h->text, n);
    h->text += n;
    h->left -= n;
    *count = (uint32_t)n;
    return 0;
}

static void *KV_CALL hostAlloc(void *data, uint32_t size, int32_t kind) {
    struct Host *h = data;
    /* malloc(0) may return NULL, which would look like a refusal, so an empty request takes one
       byte. */
    void *block = malloc(size ? size : 1);
    (void)kind;
    if (block) ++h->blocks;
    return block;
}

static void *KV_CALL hostRealloc(void *data, void *block, uint32_t size) {
    /* A missing block makes this a first allocation, which has to be counted. */
    if (!block) return hostAlloc(data, size, 2);
    return realloc(block, size ? size : 1);
}

static void KV_CALL hostRelease(void *data, void *block) {
    struct Host *h = data;
    if (!block) return;
    --h->blocks;
    free(block);
}

static OutputItem *KV_CALL hostItem(void *data) {
    struct Host *h = data;
    OutputItem *item;
    if (h->itemCount == MAX_ITEMS) return NULL;
    item = &h->items[h->itemCount++];
    /* Slots are reused from one request to the next, so old contents are wiped here. */
    memset(item, 0, sizeof *item);
    return item;
}

static void KV_CALL hostSpare(void) {}

int main(void) {
    static const char *expected[] = {"Il part.", "Elle reste."};
    struct Host host = {"Il part. Elle reste.", 20, 0, {{0}}, 0};
    KvService functions[KV_MIN_SERVICES] = {
        (KvService)hostRead, (KvService)hostAlloc, (KvService)hostRealloc, (KvService)hostRelease,
        (KvService)hostItem, (KvService)hostSpare, NULL};
    void *data[KV_MIN_SERVICES];
    uint8_t text[MSG_BUFFER_SIZE], counts[MSG_BUFFER_SIZE];
    int32_t version = 0, handle, r;
    int messages = 0, i;

    for (i = 0; i < KV_MIN_SERVICES; ++i) data[i] = &host;
    handle = stdOpen(&version, functions, data, KV_MIN_SERVICES, NULL, NULL);
    if (handle < 1) {
        fprintf(stderr, "stdOpen answered %d\n", (int)handle);
        return 1;
    }
    for (;;) {
        MessageBlock block;
        OutputItem *items = NULL;
        /* The sizes are set again on each pass: after the call, entries[0].size holds the
           message's length instead of the buffer's. */
        block.used = 2;
        block.slots = 2;
        block.entries[0].size = MSG_BUFFER_SIZE;
        block.entries[0].data = text;
        block.entries[1].size = MSG_BUFFER_SIZE;
        block.entries[1].data = counts;
        host.itemCount = 0;
        r = stdGetMessage(handle, &block, &items);
        if (r != KV_OK) break;
        printf("message %d: \"%.*s\", flags 0x%08x\n", messages + 1, (int)block.entries[0].size,
               (const char *)text, items ? (unsigned)items->value : 0u);
        /* The count is tested first so that expected[] is not read past its two entries, and the
           length before memcmp bounds the comparison. */
        if (messages >= 2 || block.entries[0].size != strlen(expected[messages]) ||
            memcmp(text, expected[messages], block.entries[0].size) != 0 || !items ||
            items->type != IT_MESSAGE || items->value != 0x101) {
            fprintf(stderr, "unexpected message %d\n", messages + 1);
            stdClose(handle);
            return 1;
        }
        ++messages;
    }
    stdClose(handle);
    if (r != KV_E_TEXT_END || messages != 2 || host.blocks != 0) {
        fprintf(stderr, "ended with %d after %d messages, %ld blocks outstanding\n", (int)r, messages,
                host.blocks);
        return 1;
    }
    puts("typical request: 2 messages, then the end of the text");
    return 0;
}
