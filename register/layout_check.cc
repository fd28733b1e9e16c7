// layout_check.cc - compile-time checks of the records the host shares.
//
// On a 32-bit build (the Windows DLL) MessageBlock and OutputItem have the
// exact offsets hosts are written against. Other builds keep the field order
// with natural pointer sizes, which is checked there instead.
#include <cstddef>
#include <cstdint>

#include "koravel.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(MessageBlock, used) == 0, "MessageBlock layout");
static_assert(offsetof(MessageBlock, slots) == 2, "MessageBlock layout");
static_assert(offsetof(MessageBlock, entries[0].size) == 4, "MessageBlock layout");
static_assert(offsetof(MessageBlock, entries[0].data) == 8, "MessageBlock layout");
static_assert(offsetof(MessageBlock, entries[1].size) == 12, "MessageBlock layout");
static_assert(offsetof(MessageBlock, entries[1].data) == 16, "MessageBlock layout");
static_assert(sizeof(MessageBlock) == 20, "MessageBlock layout");

static_assert(offsetof(OutputItem, type) == 0, "OutputItem layout");
static_assert(offsetof(OutputItem, inPos) == 4, "OutputItem layout");
static_assert(offsetof(OutputItem, inLen) == 8, "OutputItem layout");
static_assert(offsetof(OutputItem, outPos) == 12, "OutputItem layout");
static_assert(offsetof(OutputItem, outLen) == 16, "OutputItem layout");
static_assert(offsetof(OutputItem, value) == 20, "OutputItem layout");
static_assert(offsetof(OutputItem, next) == 24, "OutputItem layout");
static_assert(sizeof(OutputItem) == 28, "OutputItem layout");
#else
static_assert(offsetof(MessageBlock, used) < offsetof(MessageBlock, slots) &&
                  offsetof(MessageBlock, slots) < offsetof(MessageBlock, entries),
              "MessageBlock field order");
static_assert(offsetof(MessageEntry, size) < offsetof(MessageEntry, data), "MessageEntry field order");
static_assert(offsetof(OutputItem, type) == 0 && offsetof(OutputItem, value) == 20 &&
                  offsetof(OutputItem, next) == sizeof(void *) * ((24 + sizeof(void *) - 1) / sizeof(void *)),
              "OutputItem field order");
#endif
