// SPDX-License-Identifier: MIT
// The PPMd heap: one fixed block carved into 12-byte units, linked by 32-bit offsets.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/page_warmer.h"

namespace vur {

// Little-endian fields inside the heap. Byte pointers alias everything, so
// these are the only way the model touches 16- and 32-bit fields.
inline uint16_t PpmdLoad16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    if constexpr (std::endian::native == std::endian::big) v = static_cast<uint16_t>((v >> 8) | (v << 8));
    return v;
}
inline void PpmdStore16(uint8_t* p, uint32_t v) {
    uint16_t w = static_cast<uint16_t>(v);
    if constexpr (std::endian::native == std::endian::big) w = static_cast<uint16_t>((w >> 8) | (w << 8));
    std::memcpy(p, &w, 2);
}
inline uint32_t PpmdLoad32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}
inline void PpmdStore32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

constexpr uint32_t kPpmdUnitSize = 12;
constexpr int kPpmdIndexCount = 38;
constexpr uint32_t kPpmdFreeStamp = 0xFFFFFFFFu;

// Block size (in units) of each size index, and the smallest index holding
// n units at entry n - 1.
extern const uint8_t kPpmdUnitsOfIndex[kPpmdIndexCount];
extern const uint8_t kPpmdIndexOfUnits[128];

// The heap block and its allocator. A reference is a byte offset from Base
// (0 = none). Layout, from low to high addresses: the text area [0,
// UnitsBase), blocks handed out upward [UnitsBase, GapLow), the never-used gap
// [GapLow, GapHigh), and context units handed out downward [GapHigh, Bytes).
// Every allocation decision is part of the compressed format.
//
// Free blocks start with the stamp 0xFFFFFFFF, then the next block of their
// list, then their unit count. Nothing here allocates after Alloc(); an
// exhausted heap answers 0 and the model restarts.
class TPpmdHeap {
public:
    TPpmdHeap() = default;
    ~TPpmdHeap();
    TPpmdHeap(const TPpmdHeap&) = delete;
    TPpmdHeap& operator=(const TPpmdHeap&) = delete;

    // Obtains a zero-filled block of mib MiB (keeps a held block of that
    // size); false when the system cannot supply it. The block is never
    // cleared again: every byte the model can read stays defined.
    bool Alloc(uint32_t mib);
    void Free();

    // Forgets every allocation; the block's bytes are left as they are.
    void Init();

    // One unit for a context: from the top of the gap, else list 0, else the slow path.
    uint32_t TakeContextUnit() {
        if (GapLow != GapHigh) {
            GapHigh -= kPpmdUnitSize;
            return GapHigh;
        }
        if (FreeLists[0] != 0) return RemoveBlock(0);
        return TakeBlockSlow(0);
    }

    // A block of kPpmdUnitsOfIndex[index] units, or 0.
    uint32_t TakeBlock(int index) {
        if (FreeLists[index] != 0) return RemoveBlock(index);
        const uint32_t size = kPpmdUnitsOfIndex[index] * kPpmdUnitSize;
        if (GapLow + size <= GapHigh) {
            const uint32_t r = GapLow;
            GapLow += size;
            return r;
        }
        return TakeBlockSlow(index);
    }

    // Room for one more unit in a state array of units units (units < 128);
    // 0 when the heap is exhausted (the old array is then still valid).
    uint32_t GrowStates(uint32_t states, uint32_t units);
    // Shrinks an array from oldUnits to newUnits; may move it.
    uint32_t ShrinkStates(uint32_t states, uint32_t oldUnits, uint32_t newUnits);
    void ReleaseStates(uint32_t states, uint32_t units) {
        const int k = kPpmdIndexOfUnits[units - 1];
        InsertBlock(states, k, kPpmdUnitsOfIndex[k]);
    }

    void CopyUnits(uint32_t dst, uint32_t src, uint32_t units) {
        std::memcpy(Base + dst, Base + src, units * kPpmdUnitSize);
    }

    void InsertBlock(uint32_t block, int index, uint32_t count) {
        uint8_t* const p = Base + block;
        PpmdStore32(p, kPpmdFreeStamp);
        PpmdStore32(p + 4, FreeLists[index]);
        PpmdStore32(p + 8, count);
        FreeLists[index] = block;
        ++BlockCount[index];
    }
    uint32_t RemoveBlock(int index) {
        const uint32_t block = FreeLists[index];
        FreeLists[index] = PpmdLoad32(Base + block + 4);
        --BlockCount[index];
        return block;
    }

    uint32_t TakeBlockSlow(int index) {
        if (VariantI) return TakeBlockSlowI(index);
        return TakeBlockSlowVur2(index);
    }
    // Keeps the first kPpmdUnitsOfIndex[to] units of a block of index from and frees the rest.
    void ReturnTail(uint32_t block, int from, int to);
    // Joins adjacent free blocks and refiles them; resets MergeCountdown.
    void MergeFreeBlocks();

    // The ZIP variant's rules: merge first when the countdown is exactly 0,
    // take from below UnitsBase only after the scan of larger lists, and a
    // countdown of 8,192 after every merge. Set once by the variant's owner.
    bool VariantI = false;

    uint8_t* Base = nullptr;
    uint32_t Bytes = 0;
    uint32_t TextPtr = 0;
    uint32_t UnitsBase = 0;
    uint32_t GapLow = 0;
    uint32_t GapHigh = 0;
    uint32_t FreeLists[kPpmdIndexCount] = {};
    // Blocks on each list. The VUR2 model never reads it; the ZIP variant's
    // memory accounting does.
    uint32_t BlockCount[kPpmdIndexCount] = {};
    int32_t MergeCountdown = 0;
    int32_t MergeRounds = 0;

    // Faults the block's pages in on a second thread ahead of the model
    // (fronts 0 to 2: text, blocks, context units; front 3 is the caller's).
    // Nothing about the model depends on it.
    TPageWarmer Warmer;
    void PublishUse() {
        Warmer.Publish(0, TextPtr);
        Warmer.Publish(1, GapLow > unitsStart_ ? GapLow - unitsStart_ : 0);
        Warmer.Publish(2, Bytes - GapHigh);
    }

private:
    uint32_t TakeBlockSlowVur2(int index);
    uint32_t TakeBlockSlowI(int index);

    uint32_t unitsStart_ = 0;
    void* mapping_ = nullptr;
    size_t mapped_ = 0;
};

}  // namespace vur
