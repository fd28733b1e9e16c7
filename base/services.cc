// services.cc - copying the host's services, typed calls to them, and the
// property query.
#include "base/services.h"

#include <cstdio>
#include <cstring>

// Keeps a private copy of the host's function table and calls through it, and runs the cell pool
// on top of those calls. hostCellAlloc comes to hostCellGrow when neither unused nor free cells
// remain; when the last cell returns, hostCellEmptied gives back the blocks, through hostCellDrain
// unless the newest is kept. The table must be copied before any other call that takes it. The
// property query stands apart and uses only the allocator passed to it.
void hostCopyServices(HostServices *dest, const KvService *functions, void *const *data,
                      uint32_t count) {
    // Only the low byte counts: 0x105 copies 5 entries, 0x100 none.
    uint32_t n = count & 0xFF;
    if (n > HOST_SERVICE_SLOTS) n = HOST_SERVICE_SLOTS;
    for (uint32_t i = 0; i < HOST_SERVICE_SLOTS; ++i) {
        dest->fn[i] = i < n ? functions[i] : nullptr;
        dest->data[i] = i < n ? data[i] : nullptr;
    }
    dest->cells = HostCellPool{nullptr, nullptr, nullptr, nullptr, 0, HOST_CELLS_PER_BLOCK, 0};
}

namespace {
// A block: the link to the next block, then its cells.
constexpr uint32_t CELL_BLOCK_HEAD = HOST_CELL_SIZE;  // keeps the cells aligned as the block is
}  // namespace

void *hostCellGrow(HostServices *host) {
    uint32_t cells = host->cells.perBlock ? host->cells.perBlock : 1;
    // With 8-byte pointers a cell is 40 bytes, so 64 cells and the head take 2600.
    auto *block = static_cast<char *>(hostAlloc(host, CELL_BLOCK_HEAD + cells * HOST_CELL_SIZE));
    if (!block) return nullptr;
    *reinterpret_cast<void **>(block) = host->cells.blocks;
    host->cells.blocks = block;
    // The first cell is handed out, the others wait in order.
    char *first = block + CELL_BLOCK_HEAD;
    // With one cell per block, unused equals end at once, and the next request looks to the free
    // cells or a new block.
    host->cells.unused = first + HOST_CELL_SIZE;
    host->cells.end = first + cells * HOST_CELL_SIZE;
    // Counted here because hostCellAlloc returns this result without counting it.
    ++host->cells.out;
    return first;
}

void *hostCellRunRefill(HostServices *host, char *next) {
    // Closing first brings unused up to end, so hostCellAlloc cannot hand out the run's cells a
    // second time.
    hostCellRunClose(host, next);
    return hostCellAlloc(host);
}

void hostCellDrain(HostServices *host) {
    void *block = host->cells.blocks;
    while (block) {
        // The link lies inside the block, so it is read before the block goes.
        void *next = *static_cast<void **>(block);
        hostRelease(host, block);
        block = next;
    }
    host->cells.free = nullptr;
    host->cells.unused = host->cells.end = nullptr;
    host->cells.blocks = nullptr;
    host->cells.out = 0;
}

void hostCellEmptied(HostServices *host) {
    HostCellPool &pool = host->cells;
    if (!pool.keepLast || !pool.blocks) {
        hostCellDrain(host);
        return;
    }
    // The newest block stays, all of it unused again; the older ones go.
    void *kept = pool.blocks;
    void *block = *static_cast<void **>(kept);
    while (block) {
        void *next = *static_cast<void **>(block);
        hostRelease(host, block);
        block = next;
    }
    *static_cast<void **>(kept) = nullptr;
    // Free cells may lie in blocks just released, and those of the kept block are covered again by
    // unused. The end pointer already belongs to the newest block and stays.
    pool.free = nullptr;
    pool.unused = static_cast<char *>(kept) + CELL_BLOCK_HEAD;
}

bool hostHasMemory(const HostServices *host) {
    return host && host->fn[SVC_ALLOC] && host->fn[SVC_REALLOC] && host->fn[SVC_RELEASE];
}

void *hostRealloc(const HostServices *host, void *block, uint32_t size) {
    auto fn = reinterpret_cast<KvReallocFn>(host->fn[SVC_REALLOC]);
    return fn(host->data[SVC_REALLOC], block, size);
}

int32_t hostRead(const HostServices *host, uint8_t *dest, uint32_t *count) {
    auto fn = reinterpret_cast<KvReadFn>(host->fn[SVC_READ]);
    return fn(host->data[SVC_READ], dest, count);
}

OutputItem *hostItemAlloc(const HostServices *host) {
    auto fn = reinterpret_cast<KvItemAllocFn>(host->fn[SVC_ITEM_ALLOC]);
    return fn ? fn(host->data[SVC_ITEM_ALLOC]) : nullptr;
}

int32_t hostLookup(const HostServices *host, const char *token, char *out, int32_t *length) {
    auto fn = reinterpret_cast<KvLookupFn>(host->fn[SVC_LOOKUP]);
    return fn ? fn(host->data[SVC_LOOKUP], token, out, length) : 0;
}

int32_t hostQueryProperty(int32_t property, char **answer, uint16_t *length, KvAllocFn allocate,
                          void *allocData) {
    char text[16];
    int n;
    switch (property) {
    case PROP_INTERFACE: n = std::snprintf(text, sizeof text, "%u", 2u); break;
    case PROP_BUFFER_SIZE: n = std::snprintf(text, sizeof text, "%u", unsigned(MSG_BUFFER_SIZE)); break;
    case PROP_READ_SIZE:
        n = std::snprintf(text, sizeof text, "%u", unsigned(MSG_BUFFER_SIZE < 1024 ? MSG_BUFFER_SIZE : 1024));
        break;
    case PROP_SECOND_SIZE: n = std::snprintf(text, sizeof text, "%u", 1280u); break;
    case PROP_CODE_PAGE: n = std::snprintf(text, sizeof text, "%s", "Windows-1252"); break;
    default: return -2;
    }
    // Counts the NUL: "Windows-1252" needs 13 bytes.
    uint16_t size = static_cast<uint16_t>(n + 1);
    if (!answer) return -2;
    // Without a buffer, length may be absent; with one, it must be given and large enough.
    if (!*answer) {
        if (!allocate) return -2;
        *answer = static_cast<char *>(allocate(allocData, size, HOST_KIND_ANSWER));
        if (!*answer) return -1;
    } else if (!length || *length < size) {
        return -1;
    }
    if (length) *length = size;
    std::memcpy(*answer, text, size);
    return 0;
}
