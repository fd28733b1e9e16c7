// mark.cc - allocating, appending and releasing marks.
#include "base/mark.h"

#include "base/services.h"

Mark *markAlloc(HostServices *host) {
    auto *m = static_cast<Mark *>(hostAlloc(host, sizeof(Mark)));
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
    hostRelease(host, mark);
}

void markChainRelease(Mark *first, HostServices *host) {
    while (first) {
        Mark *next = first->next;
        markRelease(first, host);
        first = next;
    }
}

void markListClear(MarkList *list, HostServices *host) {
    markChainRelease(list->head, host);
    markListInit(list);
}
