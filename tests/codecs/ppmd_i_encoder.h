// SPDX-License-Identifier: MIT
// Test-only encoder for PPMd variant I: the decoder's symbol steps on the same model, in the coding direction.
#pragma once

#include <cstdint>
#include <vector>

#include "base/stream.h"
#include "codecs/ppmd_coder.h"
#include "codecs/ppmd_i.h"

namespace vur::testing {

// Encodes data into one variant-I stream (no parameter word) with a model of
// order and restoration method in ppmd's heap (which must be allocated).
// Throws TPpmdDamaged where the decoder would fail the entry.
inline std::vector<uint8_t> PpmdIEncode(TPpmdI& ppmd, const std::vector<uint8_t>& data, int order, int method) {
    using namespace ppmdi;
    MemoryStream out;
    ppmd::TRangeEncoder rc{0, 0xFFFFFFFFu, out};
    TPpmdIModel& m = ppmd.Model;
    m.StartModel(order, method);
    for (size_t i = 0;; ++i) {
        // -1 past the end matches no symbol: it escapes down to the end marker.
        const int c = i < data.size() ? data[i] : -1;
        uint8_t* ctx = m.Ptr(m.TopContext);
        if (ctx[0] != 0) {
            uint8_t* p = m.Ptr(States(ctx));
            const uint32_t total = FreqSum(ctx);
            if (p[0] == c) {
                rc.Encode(0, p[1], total);
                FirstHit(m, ctx, p, total);
            } else {
                m.PrevHit = 0;
                uint32_t cum = p[1];
                const uint8_t* const last = p + kStateSize * ctx[0];
                bool hit = false;
                while (p != last) {
                    p += kStateSize;
                    if (p[0] == c) {
                        hit = true;
                        break;
                    }
                    cum += p[1];
                }
                if (hit) {
                    rc.Encode(cum, cum + p[1], total);
                    LaterHit(m, ctx, p);
                } else {
                    rc.Encode(cum, total, total);
                    MaskAll(m, ctx, m.Ptr(States(ctx)));
                    m.Found = nullptr;
                }
            }
        } else {
            uint16_t& b = BinProbOf(m, ctx);
            const uint32_t v = b;
            if (Single(ctx)[0] == c) {
                rc.Encode(0, v, 16384);
                BinaryHit(m, Single(ctx), b, v);
            } else {
                rc.Encode(v, 16384, 16384);
                BinaryMiss(m, Single(ctx), b, v);
            }
        }
        while (m.Found == nullptr) {
            rc.Normalize();
            ctx = EscapeTo(m, ctx);
            if (ctx == nullptr) {
                rc.Flush();
                return out.Data();
            }
            uint32_t e;
            TSeeContext* const see = SelectSee(m, ctx, e);
            uint8_t* const s = m.Ptr(States(ctx));
            const uint8_t* const end = s + kStateSize * (ctx[0] + 1u);
            uint32_t sum = 0, lo = 0;
            uint8_t* found = nullptr;
            for (uint8_t* q = s; q != end; q += kStateSize) {
                if (static_cast<int>(q[0]) == c) {
                    found = q;
                    lo = sum;
                }
                sum += q[1] & m.OpenMask[q[0]];
            }
            const uint32_t total = e + sum;
            if (found != nullptr) {
                rc.Encode(lo, lo + found[1], total);
                MaskedHit(m, ctx, found, see);
            } else {
                rc.Encode(sum, total, total);
                MaskedEscape(m, ctx, s, see, total);
            }
        }
        Update(m, ctx);
        rc.Normalize();
    }
}

}  // namespace vur::testing
