// SPDX-License-Identifier: MIT
// FENO codec: reduced-offset LZ with a one-step look-ahead over the binary arithmetic coder.
#include "codecs/feno.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"
#include "codecs/arith.h"

namespace vur {

namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kSlotsPerContext = 128;
constexpr int kContexts = 65536;
constexpr uint32_t kTagMultiplier = 0x9E3779B1u;
constexpr int kLiteralScore = 248;
// Searches at the last positions of a block read up to 3 bytes past it, and
// the match length is counted 8 bytes at a time up to 7 bytes past it; the
// decoder's match copies write up to 15 bytes past it.
constexpr int64_t kBufferPad = 64;
// Entries from this size on touch enough of the slot table and the block
// buffer to be worth large pages.
constexpr int64_t kLargePagesFrom = int64_t{1} << 20;
// Above this many contexts in use, clearing the whole table is cheaper.
constexpr size_t kClearAllThreshold = 8192;

// Zeroed memory taken lazily from the system: a large calloc maps zero pages
// without touching them, so an entry of a few bytes costs a few pages.
template <typename T>
struct TZeroArray {
    T* data = nullptr;
    size_t count = 0;
    explicit TZeroArray(size_t n) : count(n) {
        data = static_cast<T*>(std::calloc(n, sizeof(T)));
        if (!data) throw std::bad_alloc();
    }
    ~TZeroArray() { std::free(data); }
    // Asks the system to back the array with large pages where it can:
    // far fewer page faults for a big entry that touches much of it.
    void PreferLargePages() const {
#if defined(MADV_HUGEPAGE)
        constexpr uintptr_t kLarge = uintptr_t{1} << 21;
        const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(data + count)) & ~(kLarge - 1);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
    }
    TZeroArray(const TZeroArray&) = delete;
    TZeroArray& operator=(const TZeroArray&) = delete;
};

}  // namespace

// The format defines an encoder list (newest first, slot 0 .. 127) and a
// decoder ring. Both sides here keep rings of plain positions and list the
// contexts each block fills, so that a block start clears only those. The
// encoder keeps the 7-bit tags in a table of their own, to reject candidates
// 16 at a time. Index k names the k-th most recent insertion on both sides:
//  - encoder: the newest entry sits at SlotHead, index k at (SlotHead + k) mod
//    128 (the head moves down on insertion, so a rotated tag mask is in index
//    order); SlotFill counts the insertions of the block up to 128;
//  - decoder: index k at (SlotHead - k) mod 128 as the format describes, with
//    SlotHead counting the insertions of the block as 1 .. 127 and then
//    128 .. 255 over and over (128 + count mod 128): the same value mod 128,
//    and k < SlotHead exactly when slot k has been filled in this block. Its
//    rings start with 8 slots and grow (DecRing), so "mod 128" is "mod the
//    ring's size" while fewer than that many insertions were made.
class TFeno {
public:
    explicit TFeno(ByteStream& archive)
        : BufferMem(static_cast<size_t>(kFenoBlockSize + kBufferPad)),
          SlotMem(static_cast<size_t>(kContexts) * kSlotsPerContext) {
        Encoder.Stream = &archive;
        Decoder.Stream = &archive;
        Buffer = BufferMem.data;
        Slots = SlotMem.data;
        UsedContexts.reserve(kClearAllThreshold);
        std::fill(std::begin(RowBase), std::end(RowBase), kNoRow);
    }

    TCounter LitCounters[256][512];
    TCounter IdxCounters[256][128];
    TEncoder Encoder;
    TDecoder Decoder;
    TZeroArray<uint8_t> BufferMem;
    TZeroArray<uint32_t> SlotMem;
    std::unique_ptr<TZeroArray<uint8_t>> TagMem;  // encoder only, made on first use
    uint8_t* Buffer;
    uint32_t* Slots;
    uint8_t SlotHead[kContexts] = {};
    uint8_t SlotFill[kContexts] = {};  // positions inserted in this block, at most 128
    // Encoder: where each context's ring lies in the slot (and tag) table.
    // Rings are handed out in the order contexts first appear, so an entry
    // touches only as many pages as it has distinct contexts instead of
    // pages all over a 32 MiB table. Kept for the object's life.
    static constexpr uint32_t kNoRow = 0xFFFFFFFFu;
    uint32_t RowBase[kContexts];
    uint32_t RowsTaken = 0;

    // Decoder: rings that grow, 8 -> 32 -> 128 slots, since most contexts
    // of a block see only a few insertions and fresh pages are what a
    // decoder mostly pays for. DecRing[c] holds the ring's offset in
    // DecSlots (low 24 bits) and its size - 1 (top 8 bits); 0 = none yet.
    // Insertion j (1, 2, ...) of a block lives at j mod size, so a ring that
    // fills copies its entries to the same places of the next size up.
    std::unique_ptr<TZeroArray<uint32_t>> DecSlotMem;  // made on first decode
    uint32_t DecRing[kContexts] = {};
    uint32_t DecSlotsTaken = 1;  // offset 0 stays unused: it marks "none"

    uint32_t NewDecRing(uint32_t size) {
        const uint32_t at = DecSlotsTaken;
        DecSlotsTaken += size;
        return at | (size - 1) << 24;
    }
    // Before insertion size + 1 into a full ring of size < 128.
    void GrowDecRing(uint32_t c) {
        const uint32_t old = DecRing[c];
        const uint32_t size = (old >> 24) + 1;
        const uint32_t ring = NewDecRing(size * 4);
        uint32_t* const slots = DecSlotMem->data;
        for (uint32_t j = 1; j <= size; ++j) slots[(ring & 0xFFFFFF) + j] = slots[(old & 0xFFFFFF) + (j & (size - 1))];
        DecRing[c] = ring;
    }
    std::vector<uint16_t> UsedContexts;
    bool LitRowUsed[256] = {};
    bool IdxRowUsed[256] = {};
    std::function<void(const TFenoSymbol&)> Trace;

    uint32_t* SlotRing(uint32_t context) { return Slots + RowBase[context]; }
    uint8_t* TagRing(uint32_t context) { return TagMem->data + RowBase[context]; }

    // Every entry starts from 0x8000/0x8000 in every counter; only the rows
    // the previous entry touched can differ.
    void ResetCounters() {
        for (int r = 0; r < 256; ++r) {
            if (LitRowUsed[r]) std::fill(std::begin(LitCounters[r]), std::end(LitCounters[r]), TCounter{});
            if (IdxRowUsed[r]) std::fill(std::begin(IdxCounters[r]), std::end(IdxCounters[r]), TCounter{});
            LitRowUsed[r] = IdxRowUsed[r] = false;
        }
    }

    // Every block starts with an empty slot table.
    void ClearSlots() {
        if (UsedContexts.size() >= kClearAllThreshold) {
            std::memset(SlotFill, 0, sizeof(SlotFill));
            std::memset(SlotHead, 0, sizeof(SlotHead));
        } else {
            for (const uint16_t c : UsedContexts) SlotFill[c] = SlotHead[c] = 0;
        }
        UsedContexts.clear();
    }

    // Called on the first insertion into c in a block, before it: gives c
    // its ring (encoder's or decoder's) if it has none yet.
    void NoteFirstInsertion(uint32_t c) {
        if (RowBase[c] == kNoRow) RowBase[c] = RowsTaken++ * kSlotsPerContext;
        NoteUsed(c);
    }
    void NoteFirstDecInsertion(uint32_t c) {
        if (DecRing[c] == 0) DecRing[c] = NewDecRing(8);
        NoteUsed(c);
    }

private:
    // A full list means "clear everything" at the next block start.
    void NoteUsed(uint32_t c) {
        if (UsedContexts.size() < kClearAllThreshold) UsedContexts.push_back(static_cast<uint16_t>(c));
    }
};

bool FenoAvailable() { return true; }

std::unique_ptr<TFeno, TFenoDeleter> NewFeno(ByteStream& archive) {
    return std::unique_ptr<TFeno, TFenoDeleter>(new TFeno(archive));
}

void DeleteFeno(TFeno* f) { delete f; }

void SetFenoTrace(TFeno& feno, std::function<void(const TFenoSymbol&)> trace) { feno.Trace = std::move(trace); }

void FenoExe(uint8_t* b, int64_t n, bool forward) {
    // Bounds in signed 64-bit: for n < 9 there is nothing to scan. Most
    // blocks hold no signature at all, so the search runs on memchr.
    int64_t s = 0;
    for (;;) {
        if (s > n - 9) return;
        const void* hit = std::memchr(b + s, 0x50, static_cast<size_t>(n - 8 - s));
        if (!hit) return;
        s = static_cast<const uint8_t*>(hit) - b;
        if (b[s + 1] == 0x45 && b[s + 2] == 0 && b[s + 3] == 0) break;
        ++s;
    }
    for (int64_t k = s; k < n - 8;) {
        if (b[k] != 0xE8 && b[k] != 0xE9) {
            ++k;
            continue;
        }
        uint8_t* op = b + k + 1;
        const int64_t a = static_cast<int32_t>(LoadLE32(op));
        const int64_t next = k + 1;
        int64_t r = a;
        if (forward) {
            if (-next <= a && a < n - next)
                r = a + next;
            else if (0 < a && a < n)
                r = a - n;
        } else if (a < 0) {
            // One test on the original value, then the one matching rule: the
            // exact inverse of the forward rules for every operand.
            if (a + next >= 0) r = a + n;
        } else {
            if (a < n) r = a - next;
        }
        const uint32_t u = static_cast<uint32_t>(r);
        op[0] = static_cast<uint8_t>(u);
        op[1] = static_cast<uint8_t>(u >> 8);
        op[2] = static_cast<uint8_t>(u >> 16);
        op[3] = static_cast<uint8_t>(u >> 24);
        k += 5;
    }
}

namespace {

inline uint32_t ContextAt(const uint8_t* b, int64_t i) { return b[i - 2] + 256u * b[i - 1]; }

inline uint32_t ContextAt16(const uint8_t* b, int64_t i) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, b + i - 2, 2);
        return v;
    }
    return ContextAt(b, i);
}

inline uint32_t HashAt(const uint8_t* b, int64_t i) {
    const uint32_t v = b[i] + 256u * b[i + 1] + 65536u * b[i + 2];
    return v * kTagMultiplier;
}

// The 7-bit tag of the format.
inline uint32_t TagOf(uint32_t hash) { return hash >> 25; }

// Seven more bits of the same hash, kept in the top bits of an encoder ring
// entry (positions take 25): a candidate whose bits differ cannot share three
// bytes with the current position, so it is passed over without touching
// the buffer. Only candidates of fewer than three bytes are dropped, and
// those can never be chosen.
inline uint32_t CheckOf(uint32_t hash) { return (hash >> 18) & 127; }

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Number of leading bytes in which a and b agree, at most limit.
inline int64_t CommonLength(const uint8_t* a, const uint8_t* b, int64_t limit) {
    int64_t len = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (len + 8 <= limit) {
            const uint64_t x = Load64(a + len) ^ Load64(b + len);
            if (x) return len + std::countr_zero(x) / 8;
            len += 8;
        }
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

// Copies len bytes from src to dst = src + distance, in increasing order as
// the format requires: where the runs overlap, bytes just written repeat.
// Whole chunks are safe when no chunk reads a byte the same chunk writes;
// they may write up to 15 bytes past dst + len (the block buffer is padded,
// and those bytes lie ahead of the decoder and are written again).
inline void CopyMatch(uint8_t* dst, const uint8_t* src, int64_t len) {
    const int64_t distance = dst - src;
    if (distance >= 16) {
        for (int64_t j = 0; j < len; j += 16) std::memcpy(dst + j, src + j, 16);
    } else if (distance >= 8) {
        for (int64_t j = 0; j < len; j += 8) std::memcpy(dst + j, src + j, 8);
    } else {
        for (int64_t j = 0; j < len; ++j) dst[j] = src[j];
    }
}

// Bit k set when index k of the context holds the tag t (k < fill).
struct TMask {
    uint64_t lo, hi;
};

inline TMask TagMask(const uint8_t* tags, uint32_t t, int head, int fill) {
    uint64_t phys[2];
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(static_cast<char>(t));
    for (int h = 0; h < 2; ++h) {
        uint64_t m = 0;
        for (int c = 0; c < 4; ++c) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags + 64 * h + 16 * c));
            m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)))) << (16 * c);
        }
        phys[h] = m;
    }
#else
    phys[0] = phys[1] = 0;
    for (int s = 0; s < 128; ++s)
        if (tags[s] == t) phys[s >> 6] |= uint64_t{1} << (s & 63);
#endif
    // Rotate right by head so that physical slot (head + k) mod 128 lands on bit k.
    TMask m;
    const int r = head & 127;
    if (r == 0) {
        m = {phys[0], phys[1]};
    } else if (r < 64) {
        m = {(phys[0] >> r) | (phys[1] << (64 - r)), (phys[1] >> r) | (phys[0] << (64 - r))};
    } else if (r == 64) {
        m = {phys[1], phys[0]};
    } else {
        const int s = r - 64;
        m = {(phys[1] >> s) | (phys[0] << (64 - s)), (phys[0] >> s) | (phys[1] << (64 - s))};
    }
    if (fill < 64) {
        m.lo &= (uint64_t{1} << fill) - 1;
        m.hi = 0;
    } else if (fill < 128) {
        m.hi &= (uint64_t{1} << (fill - 64)) - 1;
    }
    return m;
}

struct TMatch {
    int Best;
    int Idx;
};

// The search of the format over the list of q's context, candidates newest
// first, a candidate kept only when strictly longer. floor is the length to
// beat (2 for a full search): candidates of floor bytes or fewer are passed
// over, which leaves best and idx exactly as a full search finds them
// whenever that search reaches more than floor bytes. first[] is recorded
// only at the main position of a step (first given; floor 2 then).
inline TMatch FindMatch(TFeno& f, int64_t n, int64_t q, int floor, int* first) {
    const uint8_t* b = f.Buffer;
    int best = floor;
    int idx = 128;
    const int64_t end = std::min<int64_t>(q + kMaxMatch, n);
    const int64_t limit = end - q;
    if (limit <= floor) return {best, idx};  // nothing can be longer
    const uint32_t c = ContextAt(b, q);
    const int fill = f.SlotFill[c];
    if (fill == 0) return {best, idx};
    const uint32_t hash = HashAt(b, q);
    const uint32_t check = CheckOf(hash);
    const uint32_t* ring = f.SlotRing(c);
    const int head = f.SlotHead[c];
    TMask m = TagMask(f.TagRing(c), TagOf(hash), head, fill);
    const uint8_t* bq = b + q;
    for (int half = 0; half < 2; ++half) {
        uint64_t bits = half ? m.hi : m.lo;
        while (bits) {
            const int k = 64 * half + std::countr_zero(bits);
            bits &= bits - 1;
            const uint32_t v = ring[(head + k) & 127];
            if ((v >> 25) != check) continue;
            const uint8_t* bp = b + (v & 0x1FFFFFF);
            if (bp[best] != bq[best]) continue;
            const int64_t len = CommonLength(bp, bq, limit);
            if (len > best) {
                if (first)
                    for (int l = best + 1; l <= len; ++l) first[l] = k;
                best = static_cast<int>(len);
                idx = k;
                if (len >= limit) return {best, idx};
            }
        }
    }
    return {best, idx};
}

inline int Score(const TMatch& m) { return m.Best >= kMinMatch ? m.Best * 128 - m.Idx : kLiteralScore; }

// True when score(q) > need, with that score in *score.
inline bool ScoreAbove(TFeno& f, int64_t n, int64_t q, int need, int* score) {
    if (need < kLiteralScore) {
        *score = Score(FindMatch(f, n, q, 2, nullptr));
        return *score > need;
    }
    // A score above need >= 248 takes a match of more than need / 128 bytes.
    const int floor = need / 128;
    if (floor >= kMaxMatch || q + floor >= n) return false;
    const TMatch m = FindMatch(f, n, q, floor, nullptr);
    if (m.Best <= floor) return false;
    *score = Score(m);
    return *score > need;
}

void Emit(TFeno& f, TEncoder& e, int symbol, int litRow, int idx, int idxRow) {
    f.LitRowUsed[litRow] = true;
    EncodeTree(e, f.LitCounters[litRow], 9, static_cast<uint32_t>(symbol));
    if (symbol > 255) {
        f.IdxRowUsed[idxRow] = true;
        EncodeTree(e, f.IdxCounters[idxRow], 7, static_cast<uint32_t>(idx));
    }
    if (f.Trace) f.Trace(TFenoSymbol{symbol, litRow, symbol > 255 ? idx : -1, symbol > 255 ? idxRow : -1});
}

void EncodeBlock(TFeno& f, int64_t n) {
    const uint8_t* b = f.Buffer;
    f.ClearSlots();
    // A local coder whose address nothing else sees stays in registers.
    TEncoder e = f.Encoder;
    int64_t i = 0;
    for (; i < 2 && i < n; ++i) Emit(f, e, b[i], 0, 0, 0);
    int first[kMaxMatch + 1];
    while (i < n) {
        const TMatch m = FindMatch(f, n, i, 2, first);
        int best = m.Best;
        int idx = m.Idx;
        if (best >= kMinMatch) {
            int total = Score(FindMatch(f, n, i + best, 2, nullptr)) + best * 128 - idx;
            if (total < (best + kMaxMatch) * 128) {
                // The range of j is fixed before the loop: every shorter length
                // is tried even after best has changed; the first of equal totals wins.
                const int tried = best;
                for (int j = 1; j < tried; ++j) {
                    const int own = j >= kMinMatch ? j * 128 - first[j] : kLiteralScore;
                    int s;
                    if (ScoreAbove(f, n, i + j, total - own, &s)) {
                        total = s + own;
                        best = j;
                    }
                }
            }
            if (best >= kMinMatch) idx = first[best];
        }
        const uint32_t c = ContextAt(b, i);
        if (f.SlotFill[c] == 0) f.NoteFirstInsertion(c);
        const uint8_t head = static_cast<uint8_t>((f.SlotHead[c] - 1) & 127);
        f.SlotHead[c] = head;
        const uint32_t hash = HashAt(b, i);
        f.SlotRing(c)[head] = static_cast<uint32_t>(i) | CheckOf(hash) << 25;
        f.TagRing(c)[head] = static_cast<uint8_t>(TagOf(hash));
        if (f.SlotFill[c] < kSlotsPerContext) ++f.SlotFill[c];
        if (best >= kMinMatch) {
            Emit(f, e, best + 253, b[i - 1], idx, b[i - 2]);
            i += best;
        } else {
            Emit(f, e, b[i], b[i - 1], 0, 0);
            i += 1;
        }
    }
    f.Encoder = e;
}

}  // namespace

void FenoEncode(TFeno& f, int64_t size, TCrc32* crc, ByteStream& source) {
    if (!f.TagMem) f.TagMem = std::make_unique<TZeroArray<uint8_t>>(static_cast<size_t>(kContexts) * kSlotsPerContext);
    f.ResetCounters();
    f.Encoder.Low = 0;
    f.Encoder.High = 0xFFFFFFFF;
    uint8_t* b = f.Buffer;
    for (;;) {
        const int64_t n = static_cast<int64_t>(source.Read(b, kFenoBlockSize));
        if (n == 0) break;
        // The searches at the block's last positions look a few bytes past it.
        std::memset(b + n, 0, kBufferPad);
        if (crc) UpdateCrc(*crc, b, static_cast<size_t>(n));
        FenoExe(b, n, true);
        EncodeBlock(f, n);
    }
    FlushEncoder(f.Encoder);
    if (source.Tell() != size) throw VurError("Size mismatch");
}

bool FenoDecode(TFeno& f, int64_t size, TCrc32* crc, ByteStream* out) {
    f.ResetCounters();
    f.Decoder.Low = 0;
    f.Decoder.High = 0xFFFFFFFF;
    f.Decoder.Code = 0;
    f.Decoder.Missing = 0;
    InitDecoder(f.Decoder);
    // Room for every context to have grown through all three ring sizes.
    if (!f.DecSlotMem) f.DecSlotMem = std::make_unique<TZeroArray<uint32_t>>(size_t{kContexts} * (8 + 32 + 128) + 1);
    if (size >= kLargePagesFrom) {
        f.DecSlotMem->PreferLargePages();
        f.BufferMem.PreferLargePages();
    }
    // The coder and the table pointers live in locals: stores into the block
    // (bytes, which may alias anything) then force no reloads.
    TDecoderState d(f.Decoder);
    uint8_t* const b = f.Buffer;
    uint32_t* const slots = f.DecSlotMem->data;
    const uint32_t* const rings = f.DecRing;
    uint8_t* const slotHead = f.SlotHead;
    bool* const litUsed = f.LitRowUsed;
    bool* const idxUsed = f.IdxRowUsed;
    int64_t remaining = size;
    // An empty file needs nothing from the stream, not even its start.
    bool intact = remaining == 0 || d.Missing() == 0;
    while (remaining > 0 && intact) {
        const int64_t n = std::min(remaining, kFenoBlockSize);
        // A valid stream names only positions of its own block; the fill
        // counts catch an index that names anything else.
        f.ClearSlots();
        int64_t i = 0;
        while (i < 2 && i < n) {
            litUsed[0] = true;
            const uint32_t s = d.Tree<9>(f.LitCounters[0]);
            // Once the input has run out, nothing more is trusted.
            if (d.Missing()) {
                intact = false;
                break;
            }
            if (s > 255) throw VurError("Data error");
            b[i++] = static_cast<uint8_t>(s);
        }
        // The context (the last two bytes) is carried in a register: reading
        // it back from the buffer right after the byte store would stall on
        // store forwarding at every literal.
        uint32_t context = i >= 2 ? ContextAt16(b, i) : 0;
        while (intact && i < n) {
            // The context gives both counter rows.
            const uint32_t c = context;
            const int64_t p = i;
            const uint32_t count = slotHead[c];
            const uint32_t ring = rings[c];
            const uint32_t base = ring & 0xFFFFFF;
            const uint32_t mask = ring >> 24;
            // The insertion that ends this step writes this slot: fetch its
            // line while the symbol decodes.
            __builtin_prefetch(slots + base + ((count + 1) & mask), 1);
            const uint32_t row = c >> 8;
            litUsed[row] = true;
            const uint32_t s = d.Tree<9>(f.LitCounters[row]);
            if (s < 256) {
                if (d.Missing()) {
                    intact = false;
                    break;
                }
                b[i++] = static_cast<uint8_t>(s);
                context = (c >> 8) | (s << 8);
            } else {
                const uint32_t irow = c & 255;
                idxUsed[irow] = true;
                const uint32_t k = d.Tree<7>(f.IdxCounters[irow]);
                const int64_t len = static_cast<int64_t>(s) - 253;
                if (d.Missing() || k >= count || len > n - i) {
                    intact = false;
                    break;
                }
                const int64_t src = slots[base + ((count - k) & mask)];
                CopyMatch(b + i, b + src, len);
                i += len;
                context = b[i - 2] | static_cast<uint32_t>(b[i - 1]) << 8;
            }
            const uint32_t next = count + 1;
            const uint32_t head = next - ((next >> 8) << 7);  // 256 becomes 128
            slotHead[c] = static_cast<uint8_t>(head);
            if (count == 0) {
                f.NoteFirstDecInsertion(c);
                slots[(rings[c] & 0xFFFFFF) + 1] = static_cast<uint32_t>(p);
            } else if (count > mask && mask < 127) {
                f.GrowDecRing(c);
                slots[(rings[c] & 0xFFFFFF) + head] = static_cast<uint32_t>(p);
            } else {
                slots[base + (head & mask)] = static_cast<uint32_t>(p);
            }
        }
        FenoExe(b, i, false);
        if (crc) UpdateCrc(*crc, b, static_cast<size_t>(i));
        if (out) out->Write(b, static_cast<size_t>(i));
        remaining -= i;
    }
    d.Save(f.Decoder);
    return intact;
}

}  // namespace vur
