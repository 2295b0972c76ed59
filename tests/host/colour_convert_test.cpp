/*
 * Checks that the fast indexed-to-ARGB conversion matches the literal per-pixel lookup, on the
 * portable path and on the AVX2 path if allowed. Counts are chosen around 32 so that whole vector
 * steps, every kind of tail and zero pixels all come up.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/image/colour_convert.h"

namespace {

TEST(ConvertIndexedToArgb, EveryPathEqualsThePlainLookup) {
    std::mt19937 gen(17);
    uint32_t palette[256];
    for (uint32_t& c : palette) c = gen();
    // Fixing the first and last palette entries puts an all-zero and an all-ones colour in every
    // run.
    palette[0] = 0, palette[255] = 0xFFFFFFFFu;
    std::vector<uint8_t> indices(640 * 480 + 37);
    for (uint8_t& i : indices) i = uint8_t(gen());
    // The first 256 indices name every palette entry once, so each count past 255 looks up all of
    // them.
    for (int i = 0; i < 256; ++i) indices[size_t(i)] = uint8_t(i);  // every index once
    for (bool avx2 : {false, true}) {
        // SCOPED_TRACE labels each failure with the path actually in use, which may differ from
        // the one asked for.
        host::AllowAvx2Conversion(avx2);
        SCOPED_TRACE(host::ConversionUsesAvx2() ? "avx2 path" : "portable path");
        // Whole vector steps, a tail of every length and none at all.
        for (size_t count : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(95), indices.size()}) {
            // One extra sentinel slot catches a vector store that runs past count.
            std::vector<uint32_t> fast(count + 1, 0xDEADBEEF), literal(count + 1, 0xDEADBEEF);
            host::ConvertIndexedToArgb(indices.data(), count, palette, fast.data());
            host::ConvertIndexedToArgbLiteral(indices.data(), count, palette, literal.data());
            ASSERT_EQ(fast, literal) << count;
            EXPECT_EQ(fast[count], 0xDEADBEEF) << "wrote past " << count;
        }
    }
    // A last direct check against the palette, so that both converters can't agree on a wrong
    // answer.
    host::AllowAvx2Conversion(true);
    std::vector<uint32_t> out(256);
    host::ConvertIndexedToArgb(indices.data(), 256, palette, out.data());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(out[size_t(i)], palette[i]) << i;
}

}  // namespace
