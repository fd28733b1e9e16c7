// services.h - the instance's copy of the host's services and typed calls to them.
//
// The module owns no memory and no input of its own: every block comes from
// SVC_ALLOC (kind 2) and goes back through SVC_RELEASE, input arrives through
// SVC_READ. The helpers below call service i with data word i and never
// check for presence except where stated; records that rely on a service
// check it once when they are created.
#ifndef KORAVEL_BASE_SERVICES_H
#define KORAVEL_BASE_SERVICES_H

#include <cstdint>
#include <cstring>

#include "koravel.h"

// Allocation kinds passed to SVC_ALLOC.
enum HostAllocKind : int32_t {
    HOST_KIND_MODULE = 2,  // the module's own records and message buffers
    HOST_KIND_ANSWER = 3,  // a property answer allocated for the caller
};

// Small records of one size (the marks, one per word) are taken from the
// host in blocks of HOST_CELLS_PER_BLOCK cells, still through SVC_ALLOC and
// SVC_RELEASE: a cell given back goes to the free cells, and when no cell of
// the pool is out any more every block goes back to the host, so that a
// record that is never given back still shows as a block the host holds.
// A pool that keeps its last block (keepLast) holds on to the newest block
// then, empty, for the next record; its owner gives it back with
// hostCellTrim (an instance does so at every text end and when it closes).
constexpr uint32_t HOST_CELL_SIZE = 24 + 2 * sizeof(void *);  // bytes of a cell (a mark)
constexpr uint32_t HOST_CELLS_PER_BLOCK = 64;
// The free cells are linked through the pointer at this offset of a cell:
// the one through which a mark links its list (mark.h checks it), so that a
// chain of marks is already a run of free cells and goes back in one splice.
constexpr uint32_t HOST_CELL_LINK = (20 + sizeof(void *) - 1) / sizeof(void *) * sizeof(void *) + sizeof(void *);
static_assert(HOST_CELL_LINK % alignof(void *) == 0 && HOST_CELL_LINK + sizeof(void *) <= HOST_CELL_SIZE,
              "the link lies within a cell, aligned");

// The link of a free cell, read and written as bytes (the word is a mark's
// next pointer too).
inline void *hostCellNext(const void *cell) {
    void *next;
    std::memcpy(&next, static_cast<const char *>(cell) + HOST_CELL_LINK, sizeof next);
    return next;
}
inline void hostCellSetNext(void *cell, void *next) {
    std::memcpy(static_cast<char *>(cell) + HOST_CELL_LINK, &next, sizeof next);
}

struct HostCellPool {
    void *free;         // cells given back, linked through hostCellNext
    char *unused;       // the newest block's cells never handed out run from here ...
    char *end;          // ... to here
    void *blocks;       // blocks taken from the host, linked through their first word
    uint32_t out;       // cells handed out and not given back
    uint32_t perBlock;  // cells of a new block: HOST_CELLS_PER_BLOCK (1 gives a block per record)
    uint32_t keepLast;  // 1: the newest block stays when the last cell comes back (0 by default)
};

struct HostServices {
    KvService fn[HOST_SERVICE_SLOTS];  // service i, or none
    void *data[HOST_SERVICE_SLOTS];    // first argument of every call of fn[i]
    HostCellPool cells;                // the cells taken from the host through these services
};

// Copies the low 8 bits of count entries (at most 15) and clears the rest;
// the cell pool starts empty (services are replaced only while no cell is out).
void hostCopyServices(HostServices *dest, const KvService *functions, void *const *data,
                      uint32_t count);

// True when allocation, reallocation and release (entries 1 to 3) are present.
bool hostHasMemory(const HostServices *host);

// Kind 2; none on failure. (Allocation, release and the lookup query are
// inline: there is one per mark and per token.)
inline void *hostAlloc(const HostServices *host, uint32_t size) {
    auto fn = reinterpret_cast<KvAllocFn>(host->fn[SVC_ALLOC]);
    return fn(host->data[SVC_ALLOC], size, HOST_KIND_MODULE);
}
void *hostRealloc(const HostServices *host, void *block, uint32_t size);
// A cell of HOST_CELL_SIZE bytes (not cleared), or none when the host
// refused a new block. Inline: there is one per word.
void *hostCellGrow(HostServices *host);
inline void *hostCellAlloc(HostServices *host) {
    HostCellPool &pool = host->cells;
    // The newest block's cells first: with the block kept from piece to
    // piece, most records are taken from there, one test each.
    void *cell = pool.unused;
    if (pool.unused != pool.end) {
        pool.unused += HOST_CELL_SIZE;
    } else if ((cell = pool.free) != nullptr) {
        pool.free = hostCellNext(cell);
    } else {
        return hostCellGrow(host);
    }
    ++pool.out;
    return cell;
}
// Cells reserved in bulk by a caller that makes many records in a row with
// nothing given back meanwhile (the word marks of a stretch of text): the
// newest block's unused cells, from pool.unused up to pool.end, which the
// caller takes one by one by moving a pointer of its own (next) from
// pool.unused on, a single test each. The pool's unused pointer stays at the
// run's first cell until the run is closed, which counts the cells taken as
// out. Between taking the run and closing it, nothing else may touch the
// pool.
inline void hostCellRunClose(HostServices *host, char *next) {
    host->cells.out += static_cast<uint32_t>(next - host->cells.unused) / HOST_CELL_SIZE;
    host->cells.unused = next;
}
// At a used-up run (next is pool.end): closes it and takes the next cell as
// hostCellAlloc would (a free cell, else a new block; none when the host
// refuses it). The run then goes on from pool.unused, in the block it ends
// in. Out of line.
[[gnu::cold]] void *hostCellRunRefill(HostServices *host, char *next);
// Gives a cell back (none is ignored); the last one out takes the blocks
// back to the host, all but the newest in a pool that keeps its last block.
void hostCellDrain(HostServices *host);
void hostCellEmptied(HostServices *host);
inline void hostCellRelease(HostServices *host, void *cell) {
    if (!cell) return;
    hostCellSetNext(cell, host->cells.free);
    host->cells.free = cell;
    if (--host->cells.out == 0) hostCellEmptied(host);
}
// Gives every block back to the host when no cell is out (a kept block too).
inline void hostCellTrim(HostServices *host) {
    if (host->cells.out == 0) hostCellDrain(host);
}
inline void hostRelease(const HostServices *host, void *block) {  // none is ignored
    if (!block) return;
    auto fn = reinterpret_cast<KvReleaseFn>(host->fn[SVC_RELEASE]);
    fn(host->data[SVC_RELEASE], block);
}
int32_t hostRead(const HostServices *host, uint8_t *dest, uint32_t *count);
OutputItem *hostItemAlloc(const HostServices *host);  // none without the service
// The dictionary lookup; returns 0 (stop) when the host has no lookup service.
int32_t hostLookup(const HostServices *host, const char *token, char *out, int32_t *length);
inline bool hostHasLookup(const HostServices *host) { return host->fn[SVC_LOOKUP] != nullptr; }

// Property query table: 1 -> "2", 2 -> "1280", 5 -> "1024", 7 -> "1280",
// 8 -> "Windows-1252".
enum HostProperty : int32_t {
    PROP_INTERFACE = 1,
    PROP_BUFFER_SIZE = 2,
    PROP_READ_SIZE = 5,
    PROP_SECOND_SIZE = 7,
    PROP_CODE_PAGE = 8,
};

// Formats the answer of a property. *answer is the caller's buffer of
// *length bytes, or none to have one allocated (kind 3) through allocate.
// 0 with *length = bytes written including the NUL; -1 buffer too small or
// allocation refused (nothing written); -2 unknown property, or neither a
// buffer nor an allocation function.
int32_t hostQueryProperty(int32_t property, char **answer, uint16_t *length, KvAllocFn allocate,
                          void *allocData);

#endif
