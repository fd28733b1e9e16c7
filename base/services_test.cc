// services_test.cc - the cell pool: marks taken from the host in blocks.
#include <cstring>
#include <set>
#include <vector>

#include "base/services.h"
#include "testhost/fixture.h"

namespace {

class CellPool : public HostTest {};

TEST_F(CellPool, CellsComeInBlocksAndGoBackWithTheLastOneOut) {
    std::vector<void *> cells;
    size_t before = host.allocations();
    for (uint32_t i = 0; i < HOST_CELLS_PER_BLOCK + 1; ++i) {
        void *c = hostCellAlloc(&services);
        ASSERT_NE(nullptr, c);
        std::memset(c, static_cast<int>(i), HOST_CELL_SIZE);  // cells do not overlap (ASan)
        cells.push_back(c);
    }
    EXPECT_EQ(2u, host.allocations() - before);
    EXPECT_EQ(2u, host.outstanding());
    EXPECT_EQ(HOST_CELLS_PER_BLOCK + 1, std::set<void *>(cells.begin(), cells.end()).size());
    for (size_t i = 0; i + 1 < cells.size(); ++i) hostCellRelease(&services, cells[i]);
    EXPECT_EQ(2u, host.outstanding());  // one cell is still out
    void *again = hostCellAlloc(&services);  // a free cell, no new block
    EXPECT_EQ(2u, host.allocations() - before);
    hostCellRelease(&services, again);
    hostCellRelease(&services, cells.back());
    EXPECT_EQ(0u, host.outstanding());
    hostCellRelease(&services, nullptr);
}

TEST_F(CellPool, RefusedBlockGivesNoneAndThePoolGoesOn) {
    host.failAt = static_cast<long>(host.allocations()) + 1;
    EXPECT_EQ(nullptr, hostCellAlloc(&services));
    EXPECT_EQ(0u, host.outstanding());
    void *c = hostCellAlloc(&services);
    ASSERT_NE(nullptr, c);
    hostCellRelease(&services, c);
    EXPECT_EQ(0u, host.outstanding());
}

// A pool that keeps its last block hands the same cells out again after the
// last one came back, gives the older blocks back at once and the kept one
// only when trimmed.
TEST_F(CellPool, KeptBlockServesTheNextRecordsUntilTrimmed) {
    services.cells.keepLast = 1;
    std::vector<void *> cells;
    for (uint32_t i = 0; i < HOST_CELLS_PER_BLOCK + 1; ++i) cells.push_back(hostCellAlloc(&services));
    EXPECT_EQ(2u, host.outstanding());
    hostCellTrim(&services);  // cells are out: nothing goes
    EXPECT_EQ(2u, host.outstanding());
    for (void *c : cells) hostCellRelease(&services, c);
    EXPECT_EQ(1u, host.outstanding());  // the newest block stays, empty
    size_t before = host.allocations();
    cells.clear();
    for (uint32_t i = 0; i < HOST_CELLS_PER_BLOCK; ++i) {
        void *c = hostCellAlloc(&services);
        ASSERT_NE(nullptr, c);
        std::memset(c, static_cast<int>(i), HOST_CELL_SIZE);  // inside the kept block (ASan)
        cells.push_back(c);
    }
    EXPECT_EQ(before, host.allocations());  // a whole block's worth without asking the host
    EXPECT_EQ(HOST_CELLS_PER_BLOCK, std::set<void *>(cells.begin(), cells.end()).size());
    for (void *c : cells) hostCellRelease(&services, c);
    EXPECT_EQ(1u, host.outstanding());
    hostCellTrim(&services);
    EXPECT_EQ(0u, host.outstanding());
    hostCellTrim(&services);  // an empty pool: nothing to do
}

// With one cell a block, every record is an allocation of its own.
TEST_F(CellPool, OneCellABlock) {
    services.cells.perBlock = 1;
    size_t before = host.allocations();
    void *a = hostCellAlloc(&services);
    void *b = hostCellAlloc(&services);
    EXPECT_EQ(2u, host.allocations() - before);
    hostCellRelease(&services, a);
    hostCellRelease(&services, b);
    EXPECT_EQ(0u, host.outstanding());
}

}  // namespace
