// testhost.cc - the in-memory host's services.
#include "testhost/testhost.h"

#include <cstdlib>
#include <cstring>

// Serves the module's reads, allocations, output items and lookups from memory. The constructor
// fills a table of static functions and pairs each slot with this host, and the services that take
// a data pointer cast it back to reach the shared state. Module memory is recorded in blocks_ from
// allocation to release, while output items live in a separate set that freeItems empties. Both
// kinds are freed at destruction, so the module must not use the host's memory after that.
TestHost::TestHost() {
    for (int i = 0; i < HOST_SERVICE_SLOTS; ++i) {
        fns_[i] = nullptr;
        data_[i] = this;
    }
    fns_[SVC_READ] = reinterpret_cast<KvService>(&readFn);
    fns_[SVC_ALLOC] = reinterpret_cast<KvService>(&allocFn);
    fns_[SVC_REALLOC] = reinterpret_cast<KvService>(&reallocFn);
    fns_[SVC_RELEASE] = reinterpret_cast<KvService>(&releaseFn);
    fns_[SVC_ITEM_ALLOC] = reinterpret_cast<KvService>(&itemAllocFn);
    fns_[SVC_ITEM_SPARE] = reinterpret_cast<KvService>(&spareFn);
    fns_[SVC_LOOKUP] = reinterpret_cast<KvService>(&lookupFn);
}

TestHost::~TestHost() {
    freeItems();
    // Whatever the module left behind is a leak the tests report; free it so
    // that the sanitizers report only the module's own faults.
    for (auto &b : blocks_) std::free(b.first);
}

void TestHost::dropService(int index) {
    fns_[index] = nullptr;
    data_[index] = nullptr;
}

// Turning the lookup off clears only the function and keeps the data pointer, unlike dropService.
// Turning it on also restores a slot that dropService emptied.
void TestHost::setLookupEnabled(bool on) {
    fns_[SVC_LOOKUP] = on ? reinterpret_cast<KvService>(&lookupFn) : nullptr;
    data_[SVC_LOOKUP] = this;
}

int32_t TestHost::open(int32_t *out) {
    int32_t dummy = 0;
    return stdOpen(out ? out : &dummy, fns_, data_, count, nullptr, nullptr);
}

// Refused calls are counted too. With failAt 3 only the third call fails; with failFrom set, the
// third and all later ones do.
bool TestHost::shouldFail() {
    ++allocCount_;
    if (failAt <= 0) return false;
    long n = static_cast<long>(allocCount_);
    return failFrom ? n >= failAt : n == failAt;
}

void *TestHost::track(size_t size) {
    // A request for 0 bytes still gets a distinct non-null block, tracked with size 0.
    void *p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    std::memset(p, 0xA5, size);  // never hand out zeroed memory: it hides missing initialisation
    blocks_[p] = size;
    liveBytes_ += size;
    if (liveBytes_ > peakBytes_) peakBytes_ = liveBytes_;
    return p;
}

int32_t KV_CALL TestHost::readFn(void *data, uint8_t *dest, uint32_t *count) {
    auto *h = static_cast<TestHost *>(data);
    ++h->reads;
    if (h->readHook) return h->readHook(dest, count);
    if (h->notNow > 0) {
        --h->notNow;
        *count = 0;
        return -2;
    }
    size_t room = *count;
    if (h->readSize && room > h->readSize) room = h->readSize;
    if (!h->pieces.empty()) {
        // The smallest limit wins, and the piece index moves on with each read that gets here.
        // With pieces 3 and 5 and readSize 4, long input is served as 3, 4, 3, 4 bytes.
        size_t want = h->pieces[h->pieceIndex_++ % h->pieces.size()];
        if (room > want) room = want;
    }
    size_t left = h->input.size() - h->readOffset;
    size_t n = left < room ? left : room;
    if (n == 0 && h->notNowAtEnd) {
        *count = 0;
        return -2;
    }
    std::memcpy(dest, h->input.data() + h->readOffset, n);
    h->readOffset += n;
    *count = static_cast<uint32_t>(n);
    return h->readAnswer;
}

void *KV_CALL TestHost::allocFn(void *data, uint32_t size, int32_t kind) {
    auto *h = static_cast<TestHost *>(data);
    (void)kind;
    if (h->shouldFail()) return nullptr;
    return h->track(size);
}

void *KV_CALL TestHost::reallocFn(void *data, void *block, uint32_t size) {
    auto *h = static_cast<TestHost *>(data);
    // A refusal leaves the old block valid and tracked, so the caller still has to release it.
    if (h->shouldFail()) return nullptr;
    auto it = h->blocks_.find(block);
    if (it == h->blocks_.end()) {
        ++h->releasesOfUnknown;
        return nullptr;
    }
    // Always move the block, so that a stale pointer to the old one is caught.
    size_t old = it->second;
    // Old and new block are both live during the copy, so growing 100 bytes to 200 raises the peak
    // to at least 300.
    void *p = h->track(size);
    if (!p) return nullptr;
    std::memcpy(p, block, old < size ? old : size);
    h->blocks_.erase(block);
    h->liveBytes_ -= old;
    std::free(block);
    return p;
}

void KV_CALL TestHost::releaseFn(void *data, void *block) {
    auto *h = static_cast<TestHost *>(data);
    if (!block) return;
    auto it = h->blocks_.find(block);
    if (it == h->blocks_.end()) {
        ++h->releasesOfUnknown;
        return;
    }
    h->liveBytes_ -= it->second;
    h->blocks_.erase(it);
    std::free(block);
}

void TestHost::releaseHostBlock(void *block) { releaseFn(this, block); }

void TestHost::freeAttached(MessageBlock *block) {
    for (int i = 0; i < 2; ++i) {
        // Only tracked blocks are freed; buffers the host put in the entries itself stay attached.
        if (block->entries[i].data && blocks_.count(block->entries[i].data)) {
            releaseHostBlock(block->entries[i].data);
            block->entries[i].data = nullptr;
            block->entries[i].size = 0;
            --block->used;
        }
    }
}

OutputItem *KV_CALL TestHost::itemAllocFn(void *data) {
    auto *h = static_cast<TestHost *>(data);
    if (h->failItems) return nullptr;
    auto *item = static_cast<OutputItem *>(std::malloc(sizeof(OutputItem)));
    if (!item) return nullptr;
    std::memset(item, 0xA5, sizeof *item);
    // The rest of the item keeps the fill pattern, but a null next makes it a valid end of a list.
    item->next = nullptr;
    h->items_.insert(item);
    return item;
}

void KV_CALL TestHost::spareFn(void) {}

void TestHost::freeItems() {
    // Freeing from the set rather than along next pointers handles cyclic or broken lists, with
    // each item freed once.
    for (void *p : items_) std::free(p);
    items_.clear();
}

int32_t KV_CALL TestHost::lookupFn(void *data, const char *token, char *out, int32_t *length) {
    auto *h = static_cast<TestHost *>(data);
    h->lookups.emplace_back(token);
    if (h->lookupHook) return h->lookupHook(token, out, length);
    auto it = h->dict.find(token);
    if (it == h->dict.end()) return -1;
    // No terminator is written; the length alone tells where the replacement ends.
    std::memcpy(out, it->second.data(), it->second.size());
    *length = static_cast<int32_t>(it->second.size());
    return 1;
}
