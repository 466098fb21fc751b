// SPDX-License-Identifier: MIT
// The PPMd heap: size classes, free lists, the slow allocation path and the merge of free blocks.
#include "codecs/ppmd_heap.h"

#include <array>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vur {

namespace {

// Class sizes in units grow by 1 for the first four indices, then by 2, 3 and 4 per step:
// 1,2,3,4,6,8,10,12,15,18,21,24,28,32, then on by four to 128 at index 37.
constexpr std::array<uint8_t, kPpmdIndexCount> MakeUnitsOfIndex() {
    std::array<uint8_t, kPpmdIndexCount> t{};
    int u = 0;
    for (int i = 0; i < kPpmdIndexCount; ++i) {
        u += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
        t[i] = static_cast<uint8_t>(u);
    }
    return t;
}
constexpr auto kUnits = MakeUnitsOfIndex();

// Entry n-1 is the smallest class holding n units, so 5 and 6 units both map to index 4 (6 units).
constexpr std::array<uint8_t, 128> MakeIndexOfUnits() {
    std::array<uint8_t, 128> t{};
    int k = 0;
    for (int n = 1; n <= 128; ++n) {
        while (kUnits[k] < n) ++k;
        t[n - 1] = static_cast<uint8_t>(k);
    }
    return t;
}
constexpr auto kIndex = MakeIndexOfUnits();

static_assert(kUnits[37] == 128 && kUnits[11] == 24 && kUnits[12] == 28);

}  // namespace

// Runtime copies of the two constexpr tables; every lookup below goes through these.
const uint8_t kPpmdUnitsOfIndex[kPpmdIndexCount] = {
    kUnits[0],  kUnits[1],  kUnits[2],  kUnits[3],  kUnits[4],  kUnits[5],  kUnits[6],  kUnits[7],
    kUnits[8],  kUnits[9],  kUnits[10], kUnits[11], kUnits[12], kUnits[13], kUnits[14], kUnits[15],
    kUnits[16], kUnits[17], kUnits[18], kUnits[19], kUnits[20], kUnits[21], kUnits[22], kUnits[23],
    kUnits[24], kUnits[25], kUnits[26], kUnits[27], kUnits[28], kUnits[29], kUnits[30], kUnits[31],
    kUnits[32], kUnits[33], kUnits[34], kUnits[35], kUnits[36], kUnits[37]};

const uint8_t kPpmdIndexOfUnits[128] = {
#define VUR_I8(b) kIndex[b], kIndex[b + 1], kIndex[b + 2], kIndex[b + 3], kIndex[b + 4], kIndex[b + 5], kIndex[b + 6], kIndex[b + 7]
    VUR_I8(0),  VUR_I8(8),  VUR_I8(16), VUR_I8(24), VUR_I8(32),  VUR_I8(40),  VUR_I8(48),  VUR_I8(56),
    VUR_I8(64), VUR_I8(72), VUR_I8(80), VUR_I8(88), VUR_I8(96), VUR_I8(104), VUR_I8(112), VUR_I8(120),
#undef VUR_I8
};

TPpmdHeap::~TPpmdHeap() { Free(); }

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VUR_HEAP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VUR_HEAP_ASAN 1
#endif

// Under AddressSanitizer the block comes from calloc, so that a reference
// that leads outside it faults at once instead of landing in spare pages.
#if defined(__linux__) && !defined(VUR_HEAP_ASAN)
constexpr size_t kHugePage = size_t{2} << 20;

// Fresh anonymous pages read as zero. The model jumps all over the block, so
// it asks for huge pages, which spares most TLB misses.
uint8_t* ObtainBlock(size_t bytes, void*& mapping, size_t& mapped) {
    // Maps 2 MiB more than asked, so a 2 MiB-aligned start with bytes behind it always fits;
    // mapping keeps the true start for munmap.
    mapped = bytes + kHugePage;
    void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    mapping = m;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(m) + kHugePage - 1) & ~(kHugePage - 1);
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<uint8_t*>(aligned);
}
void ReleaseBlock(void* mapping, size_t mapped) { munmap(mapping, mapped); }
#else
uint8_t* ObtainBlock(size_t bytes, void*& mapping, size_t& mapped) {
    // calloc zeroes the block like fresh anonymous pages and returns null on failure, which Alloc
    // reports as false.
    mapping = std::calloc(1, bytes);
    mapped = bytes;
    return static_cast<uint8_t*>(mapping);
}
void ReleaseBlock(void* mapping, size_t) { std::free(mapping); }
#endif

}  // namespace

bool TPpmdHeap::Alloc(uint32_t mib) {
    const uint64_t bytes = uint64_t{mib} << 20;
    // A second call with the same size keeps the block and its contents; Init resets the
    // bookkeeping.
    if (bytes == Bytes && Base != nullptr) return true;
    Free();
    // Free runs first, so a refused or failed call leaves no block; 0 MiB and 4096 MiB or more are
    // refused because offsets and Bytes are 32-bit.
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return false;
    Base = ObtainBlock(static_cast<size_t>(bytes), mapping_, mapped_);
    if (Base == nullptr) return false;
    Bytes = static_cast<uint32_t>(bytes);
    // The top 84/96 of the block, counted in whole 96-byte steps, holds units: for 64 MiB,
    // 67,108,864 - 84 * 699,050 leaves 8,388,664 bytes below it.
    unitsStart_ = Bytes - 84 * (Bytes / 96);
    Warmer.SetFront(0, Base, unitsStart_, false);
    Warmer.SetFront(1, Base + unitsStart_, Bytes - unitsStart_, false);
    Warmer.SetFront(2, Base, Bytes, true);
    return true;
}

void TPpmdHeap::Free() {
    // The warming thread is stopped and its fronts cleared before the block is released; Bytes of
    // 0 keeps a later Alloc off the reuse path.
    Warmer.Stop();
    for (int i = 0; i < 3; ++i) Warmer.SetFront(i, nullptr, 0, false);
    if (Base != nullptr) ReleaseBlock(mapping_, mapped_);
    Base = nullptr;
    Bytes = 0;
}

// Empties the heap without touching the block: TextPtr starts at 0, UnitsBase and the gap start
// where the units area begins, and needs a prior successful Alloc for Bytes.
void TPpmdHeap::Init() {
    for (int i = 0; i < kPpmdIndexCount; ++i) {
        FreeLists[i] = 0;
        BlockCount[i] = 0;
    }
    TextPtr = 0;
    GapHigh = Bytes;
    UnitsBase = GapLow = GapHigh - 84 * (Bytes / 96);
    PublishUse();
    // A countdown of 0 makes the first request that finds no larger free block merge free blocks
    // before carving.
    MergeCountdown = 0;
    MergeRounds = 0;
}

uint32_t TPpmdHeap::TakeBlockSlowVur2(int index) {
    int i = index;
    for (;;) {
        ++i;
        if (i == kPpmdIndexCount) {
            // Decremented through unsigned arithmetic on each pass past the last class, so it
            // wraps instead of overflowing; while the old value was non-zero the block is carved
            // from just below UnitsBase, and 0 means it would reach TextPtr.
            const int32_t c = MergeCountdown;
            MergeCountdown = static_cast<int32_t>(static_cast<uint32_t>(c) - 1);
            if (c != 0) {
                const uint32_t size = kPpmdUnitsOfIndex[index] * kPpmdUnitSize;
                if (size >= UnitsBase - TextPtr) return 0;
                UnitsBase -= size;
                return UnitsBase;
            }
            // The merge leaves the countdown non-zero, so a second fruitless scan carves instead
            // of merging again.
            MergeFreeBlocks();
            if (FreeLists[index] != 0) return RemoveBlock(index);
            i = index;
            continue;
        }
        if (FreeLists[i] != 0) {
            const uint32_t block = RemoveBlock(i);
            ReturnTail(block, i, index);
            return block;
        }
    }
}

// Merges up front when the countdown is 0, and counts down only when it carves.
uint32_t TPpmdHeap::TakeBlockSlowI(int index) {
    if (MergeCountdown == 0) {
        MergeFreeBlocks();
        if (FreeLists[index] != 0) return RemoveBlock(index);
    }
    int i = index;
    do {
        if (++i == kPpmdIndexCount) {
            MergeCountdown = static_cast<int32_t>(static_cast<uint32_t>(MergeCountdown) - 1);
            const uint32_t size = kPpmdUnitsOfIndex[index] * kPpmdUnitSize;
            // TextPtr never passes UnitsBase in a sound heap; the first test
            // keeps the subtraction from wrapping in one that is not.
            if (UnitsBase <= TextPtr || size >= UnitsBase - TextPtr) return 0;
            UnitsBase -= size;
            return UnitsBase;
        }
    } while (FreeLists[i] == 0);
    const uint32_t block = RemoveBlock(i);
    ReturnTail(block, i, index);
    return block;
}

// Puts the units of class from beyond those of class to back on the free lists as at most two
// blocks: 12 units cut to 1 leaves 11, stored as 10 then 1. The remainder after the smaller class
// is below 4 units, so it always fits a class exactly.
void TPpmdHeap::ReturnTail(uint32_t block, int from, int to) {
    uint32_t rest = kPpmdUnitsOfIndex[from] - kPpmdUnitsOfIndex[to];
    uint32_t p = block + kPpmdUnitsOfIndex[to] * kPpmdUnitSize;
    int k = kPpmdIndexOfUnits[rest - 1];
    if (kPpmdUnitsOfIndex[k] != rest) {
        --k;
        InsertBlock(p, k, kPpmdUnitsOfIndex[k]);
        p += kPpmdUnitsOfIndex[k] * kPpmdUnitSize;
        rest -= kPpmdUnitsOfIndex[k];
    }
    InsertBlock(p, kPpmdIndexOfUnits[rest - 1], rest);
}

void TPpmdHeap::MergeFreeBlocks() {
    // Clears the first byte at GapLow, which the absorb loop below can read when a free block ends
    // at the gap.
    if (GapLow != GapHigh) Base[GapLow] = 0;

    // Chain every free block (in list order), absorbing the free blocks that
    // follow it directly. The chain reuses the blocks' next fields.
    uint32_t head = 0;
    uint32_t tail = 0;
    for (int i = 0; i < kPpmdIndexCount; ++i) {
        while (FreeLists[i] != 0) {
            const uint32_t block = RemoveBlock(i);
            uint8_t* const b = Base + block;
            uint32_t n = PpmdLoad32(b + 8);
            // A zero count marks a block already absorbed into an earlier one; it is dropped here,
            // or skipped in the second pass if it was chained before being absorbed.
            if (n == 0) continue;
            for (;;) {
                // The top unit always holds a live context, so a sound heap
                // stops below the end; the bounds and the zero count only
                // matter for a heap that is not sound.
                const uint64_t next = uint64_t{block} + uint64_t{n} * kPpmdUnitSize;
                if (next + kPpmdUnitSize > Bytes) break;
                uint8_t* const nb = Base + next;
                if (PpmdLoad32(nb) != kPpmdFreeStamp) break;
                const uint32_t m = PpmdLoad32(nb + 8);
                if (m == 0) break;
                n += m;
                // Zeroing the absorbed block's count keeps it from being counted twice.
                PpmdStore32(nb + 8, 0);
            }
            PpmdStore32(b + 8, n);
            PpmdStore32(b + 4, 0);
            if (tail != 0)
                PpmdStore32(Base + tail + 4, block);
            else
                head = block;
            tail = block;
        }
    }

    for (uint32_t block = head; block != 0;) {
        // The link is read first because block moves forward while the run is split.
        const uint32_t next = PpmdLoad32(Base + block + 4);
        uint32_t n = PpmdLoad32(Base + block + 8);
        if (n != 0) {
            // A run goes out as 128-unit blocks, then its remainder as one or two classes: 300
            // units become 128, 128 and 44; 7 units become 6 and 1.
            while (n > 128) {
                InsertBlock(block, kPpmdIndexCount - 1, 128);
                block += 128 * kPpmdUnitSize;
                n -= 128;
            }
            int k = kPpmdIndexOfUnits[n - 1];
            if (kPpmdUnitsOfIndex[k] != n) {
                --k;
                const uint32_t rest = n - kPpmdUnitsOfIndex[k];
                InsertBlock(block + kPpmdUnitsOfIndex[k] * kPpmdUnitSize, static_cast<int>(rest) - 1, rest);
            }
            InsertBlock(block, k, kPpmdUnitsOfIndex[k]);
        }
        block = next;
    }

    if (VariantI) {
        MergeCountdown = 8192;
        return;
    }
    // Outside VariantI each merge doubles the next countdown, from 8192 up to 2^31 after 18
    // rounds.
    const int shift = 13 + (MergeRounds < 18 ? MergeRounds : 18);
    MergeCountdown = static_cast<int32_t>(uint32_t{1} << shift);
    ++MergeRounds;
}

// Makes room for one more unit in an array of units units (at most 127); it moves only when
// units+1 needs a larger class: 4 to 5 moves into 6 units, 5 to 6 stays.
uint32_t TPpmdHeap::GrowStates(uint32_t states, uint32_t units) {
    const int i0 = kPpmdIndexOfUnits[units - 1];
    const int i1 = kPpmdIndexOfUnits[units];
    if (i0 == i1) return states;
    const uint32_t fresh = TakeBlock(i1);
    // On failure the old array stays where it was and 0 is returned.
    if (fresh == 0) return 0;
    CopyUnits(fresh, states, units);
    InsertBlock(states, i0, units);
    return fresh;
}

// Never fails: it copies into a free block of the smaller class if one exists and frees the old
// one, else it keeps the array in place and frees only its tail.
uint32_t TPpmdHeap::ShrinkStates(uint32_t states, uint32_t oldUnits, uint32_t newUnits) {
    const int i0 = kPpmdIndexOfUnits[oldUnits - 1];
    const int i1 = kPpmdIndexOfUnits[newUnits - 1];
    if (i0 == i1) return states;
    if (FreeLists[i1] != 0) {
        const uint32_t fresh = RemoveBlock(i1);
        CopyUnits(fresh, states, newUnits);
        InsertBlock(states, i0, kPpmdUnitsOfIndex[i0]);
        return fresh;
    }
    ReturnTail(states, i0, i1);
    return states;
}

}  // namespace vur
