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

void markRelease(Mark *mark, HostServices *host) {
    if (mark->kind == MK_PP) hostRelease(host, markName(mark));
    hostCellRelease(host, mark);
}

void markChainRelease(Mark *first, HostServices *host) {
    // A chain is linked as free cells are: its names go back, and it is
    // spliced onto the free cells as it is.
    if (!first) return;
    uint32_t n = 1;
    Mark *last = first;
    for (;;) {
        if (last->kind == MK_PP) hostRelease(host, markName(last));
        if (!last->next) break;
        last = last->next;
        ++n;
    }
    markChainReleaseKnown(first, last, n, host);
}

void markChainReleaseKnown(Mark *first, Mark *last, uint32_t count, HostServices *host) {
    if (!first) return;
    HostCellPool &pool = host->cells;
    last->next = static_cast<Mark *>(pool.free);
    pool.free = first;
    pool.out -= count;
    if (pool.out == 0) hostCellEmptied(host);
}

void markListClear(MarkList *list, HostServices *host) {
    markChainRelease(list->head, host);
    markListInit(list);
}
