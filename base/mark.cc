// mark.cc - allocating, appending and releasing marks.
#include "base/mark.h"

#include "base/services.h"

Mark *markAlloc(HostServices *host) {
    auto *m = static_cast<Mark *>(hostCellAlloc(host));
    if (!m) return nullptr;
    m->kind = 0;
    m->inPos = 0;
    m->inLen = 0;
    m->outPos = 0;
    m->outLen = 0;
    m->value = 0;
    m->next = nullptr;
    return m;
}

MarkList *markListInit(MarkList *list) {
    list->head = nullptr;
    list->tail = nullptr;
    return list;
}

void markRelease(Mark *mark, HostServices *host) {
    if (mark->kind == MK_PP) hostRelease(host, markName(mark));
    hostCellRelease(host, mark);
}

void markChainRelease(Mark *first, HostServices *host) {
    // Every mark goes to the free cells as hostCellRelease would take it,
    // with the pool's fields held here and written back once: one message
    // gives back a mark per word.
    HostCellPool &pool = host->cells;
    void *free = pool.free;
    uint32_t n = 0;
    for (Mark *m = first; m;) {
        Mark *next = m->next;
        if (m->kind == MK_PP) hostRelease(host, markName(m));
        *reinterpret_cast<void **>(m) = free;
        free = m;
        ++n;
        m = next;
    }
    if (n == 0) return;
    pool.free = free;
    pool.out -= n;
    if (pool.out == 0) hostCellEmptied(host);
}

void markListClear(MarkList *list, HostServices *host) {
    markChainRelease(list->head, host);
    markListInit(list);
}
