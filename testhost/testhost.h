// testhost.h - an in-memory host for driving the module in tests and tools.
//
// It supplies every service of the host interface from memory and keeps
// count of what the module does with them:
//   - every block the module obtains (SVC_ALLOC, SVC_REALLOC) is tracked
//     until it comes back through SVC_RELEASE, so a test can prove that
//     nothing is outstanding after stdClose;
//   - allocations can be made to fail: the k-th one, or every one from k on;
//   - input is served from a byte string in pieces of a chosen size, and the
//     read service can answer "nothing now" (-2) on demand;
//   - output items are allocated and owned here, as a real host owns them;
//   - an optional dictionary answers the lookup service.
// Only the public header is used: this is a host like any other.
#ifndef KORAVEL_TESTHOST_TESTHOST_H
#define KORAVEL_TESTHOST_TESTHOST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "koravel.h"

class TestHost {
public:
    TestHost();
    ~TestHost();
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

    // ---- the service table -------------------------------------------------
    const KvService *functions() const { return fns_; }
    void *const *data() const { return data_; }
    // Entries counted when the table is handed over (7 by default).
    uint32_t count = KV_MIN_SERVICES;
    // Removes one service from the table (none in both arrays).
    void dropService(int index);
    // Gives the lookup service (index 6); it is present by default.
    void setLookupEnabled(bool on);

    // Opens an instance over this host; the handle or the error.
    int32_t open(int32_t *out = nullptr);

    // ---- input -----------------------------------------------------------
    std::string input;            // bytes still to be read (appended to, consumed from the front)
    size_t readOffset = 0;        // bytes of input already served
    uint32_t readSize = 0;        // most bytes per read; 0 = as much as the module asks
    std::vector<uint32_t> pieces; // if not empty, the sizes of successive reads (cycled)
    int notNow = 0;               // answer -2 to this many further reads
    bool notNowAtEnd = false;     // at the end of input answer -2 instead of delivering nothing
    int32_t readAnswer = 0;       // answer when bytes are delivered (0 or -5)
    // Full control over a read: return the answer, fill dest, set *count.
    std::function<int32_t(uint8_t *dest, uint32_t *count)> readHook;
    void feed(const std::string &bytes) { input += bytes; }
    size_t reads = 0;             // read calls made

    // ---- memory ------------------------------------------------------------
    size_t outstanding() const { return blocks_.size(); }  // module blocks not released
    size_t allocations() const { return allocCount_; }      // SVC_ALLOC + SVC_REALLOC calls
    size_t peakBytes() const { return peakBytes_; }
    size_t liveBytes() const { return liveBytes_; }
    long failAt = 0;              // fail the failAt-th allocation (1-based); 0 never
    bool failFrom = false;        // with failAt: fail every allocation from failAt on
    bool failItems = false;       // SVC_ITEM_ALLOC answers none
    size_t releasesOfUnknown = 0; // releases of blocks the module never got (must stay 0)
    // Takes a module-allocated block over as the host's (message buffers the
    // module attached) and frees it.
    void releaseHostBlock(void *block);
    // Frees the buffers the module attached to a block and clears them.
    void freeAttached(MessageBlock *block);

    // ---- output items ------------------------------------------------------
    size_t itemsAllocated() const { return items_.size(); }
    void freeItems();             // all items handed out so far

    // ---- dictionary --------------------------------------------------------
    std::map<std::string, std::string> dict;  // token -> replacement (answer 1), else -1
    std::vector<std::string> lookups;         // every token asked, in order
    std::function<int32_t(const char *token, char *out, int32_t *length)> lookupHook;

private:
    static int32_t KV_CALL readFn(void *data, uint8_t *dest, uint32_t *count);
    static void *KV_CALL allocFn(void *data, uint32_t size, int32_t kind);
    static void *KV_CALL reallocFn(void *data, void *block, uint32_t size);
    static void KV_CALL releaseFn(void *data, void *block);
    static OutputItem *KV_CALL itemAllocFn(void *data);
    static void KV_CALL spareFn(void);
    static int32_t KV_CALL lookupFn(void *data, const char *token, char *out, int32_t *length);
    bool shouldFail();
    void *track(size_t size);

    KvService fns_[HOST_SERVICE_SLOTS];
    void *data_[HOST_SERVICE_SLOTS];
    std::unordered_map<void *, size_t> blocks_;
    std::unordered_set<void *> items_;
    size_t allocCount_ = 0;
    size_t liveBytes_ = 0;
    size_t peakBytes_ = 0;
    size_t pieceIndex_ = 0;
};

#endif
