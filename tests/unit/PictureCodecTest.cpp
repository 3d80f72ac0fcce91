#include "KnobPositions.h"
#include "PictureCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

// The stored pictures' codec: every picture comes back exactly as it went in,
// whatever its size, layout, bands or content, and damaged data is refused,
// never read past its end. The real pictures are checked the same way by
// the artwork program's check (artwork.check).
namespace vardo::test
{
namespace
{
using artwork::codec::Surface;

/** A picture in memory, ARGB in the framework's byte order or RGB. */
struct Picture
{
    Picture (int w, int h, bool withAlpha) : width (w), height (h), alpha (withAlpha), bytes ((size_t) (w * h * (withAlpha ? 4 : 3)), 0) {}

    Surface surface()
    {
        Surface s;
        s.pixels = bytes.data();
        s.width = width;
        s.height = height;
        s.pixelStride = alpha ? 4 : 3;
        s.lineStride = s.pixelStride * width;
        s.blue = 0;
        s.green = 1;
        s.red = 2;
        s.alpha = alpha ? 3 : -1;
        return s;
    }

    /** Premultiplied: colour never above alpha, none under no alpha. */
    void set (int x, int y, int a, int r, int g, int b)
    {
        auto* p = surface().pixel (x, y);
        if (alpha)
        {
            p[3] = (uint8_t) a;
            r = r * a / 255;
            g = g * a / 255;
            b = b * a / 255;
        }
        p[0] = (uint8_t) b;
        p[1] = (uint8_t) g;
        p[2] = (uint8_t) r;
    }

    int width, height;
    bool alpha;
    std::vector<uint8_t> bytes;
};

enum class Content
{
    flat,
    noise,       // every bit random: nothing to predict
    brushedMetal, // grey grain with a tint, as the front panel
    soft         // a disc with a soft edge and a shadow, as the knob and the bezel
};

Picture make (int w, int h, bool alpha, Content content, uint32_t seed = 1)
{
    Picture picture (w, h, alpha);
    std::mt19937 random (seed);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            switch (content)
            {
                case Content::flat: picture.set (x, y, 255, 120, 130, 140); break;
                case Content::noise: picture.set (x, y, (int) (random() & 255), (int) (random() & 255), (int) (random() & 255), (int) (random() & 255)); break;
                case Content::brushedMetal:
                {
                    const auto lum = 180.0 + 6.0 * std::sin (x * 0.05 + y * 0.9) + (double) (random() % 7);
                    picture.set (x, y, 255, (int) (lum * 0.985), (int) (lum * 0.99), (int) std::min (255.0, lum));
                    break;
                }
                case Content::soft:
                {
                    const auto d = std::hypot (x - w / 2.0, y - h / 2.0) / (std::min (w, h) / 2.0);
                    const auto a = (int) std::clamp (255.0 * (1.2 - d) * 3.0, 0.0, 255.0);
                    picture.set (x, y, a, 40 + x % 50, 200 - y % 60, 90);
                    break;
                }
            }
        }
    }
    return picture;
}

bool decodesExactly (Picture& picture, int bands)
{
    const auto stored = artwork::codec::encodePicture (picture.surface(), bands);
    const artwork::codec::PictureDecoder decoder (stored.data(), stored.size());
    if (! decoder.isValid())
        return false;
    Picture out (picture.width, picture.height, picture.alpha);
    std::fill (out.bytes.begin(), out.bytes.end(), (uint8_t) 0xa5);
    // Bands last to first: each stands on its own.
    for (int band = decoder.getInfo().bands; --band >= 0;)
        if (! decoder.decodeBand (band, out.surface()))
            return false;
    return out.bytes == picture.bytes;
}
} // namespace

TEST (PictureCodec, EveryPictureComesBackExactly)
{
    struct Case
    {
        int width, height;
        bool alpha;
        Content content;
        int bands;
    };
    for (auto c : { Case { 1, 1, false, Content::flat, 1 },
                    Case { 1, 1, true, Content::soft, 4 }, // more bands than rows: one
                    Case { 7, 3, true, Content::noise, 2 },
                    Case { 64, 1, false, Content::noise, 1 },
                    Case { 1, 64, true, Content::noise, 5 },
                    Case { 200, 90, false, Content::brushedMetal, 8 },
                    Case { 120, 120, true, Content::soft, 3 },
                    Case { 33, 17, true, Content::flat, 64 } })
    {
        auto picture = make (c.width, c.height, c.alpha, c.content);
        EXPECT_TRUE (decodesExactly (picture, c.bands)) << c.width << " x " << c.height << (c.alpha ? " ARGB" : " RGB")
                                                         << ", content " << (int) c.content << ", " << c.bands << " bands";
    }
}

TEST (PictureCodec, TheSizeIsReadWithoutDecodingAndBandsCoverEveryRowOnce)
{
    auto picture = make (300, 101, false, Content::brushedMetal);
    const auto stored = artwork::codec::encodePicture (picture.surface(), 7);

    artwork::codec::PictureInfo info;
    ASSERT_TRUE (artwork::codec::readPictureInfo (stored.data(), 10, info)); // the header alone
    EXPECT_EQ (info.width, 300);
    EXPECT_EQ (info.height, 101);
    EXPECT_FALSE (info.hasAlpha);
    EXPECT_EQ (info.bands, 7);

    const artwork::codec::PictureDecoder decoder (stored.data(), stored.size());
    int next = 0;
    for (int band = 0; band < info.bands; ++band)
    {
        const auto [first, end] = decoder.getBandRows (band);
        EXPECT_EQ (first, next);
        EXPECT_GT (end, first);
        next = end;
    }
    EXPECT_EQ (next, 101);
}

TEST (PictureCodec, TintedGrainTakesFarLessThanItsPixels)
{
    // The front panel's case: what the colour tables and contexts are for.
    auto metal = make (400, 200, false, Content::brushedMetal);
    const auto stored = artwork::codec::encodePicture (metal.surface(), 4);
    EXPECT_LT (stored.size(), metal.bytes.size() / 3);
}

TEST (PictureCodec, WhatCannotBeStoredOrReadIsRefused)
{
    // Colour under no alpha is not premultiplied: refused rather than lost.
    auto wrong = make (4, 4, true, Content::flat);
    wrong.bytes[0] = 0;
    wrong.bytes[3] = 0;
    wrong.bytes[1] = 10;
    EXPECT_TRUE (artwork::codec::encodePicture (wrong.surface(), 1).empty());

    auto picture = make (40, 30, true, Content::soft);
    const auto stored = artwork::codec::encodePicture (picture.surface(), 3);
    Picture out (40, 30, true);

    // Cut short, lengthened, or a byte of a stream changed: never a picture.
    for (auto length : { (size_t) 0, (size_t) 9, stored.size() / 2, stored.size() - 1 })
        EXPECT_FALSE (artwork::codec::PictureDecoder (stored.data(), length).decode (out.surface())) << length;
    auto longer = stored;
    longer.push_back (0);
    EXPECT_FALSE (artwork::codec::PictureDecoder (longer.data(), longer.size()).isValid());
    auto damaged = stored;
    damaged[damaged.size() - 5] ^= 0x5a;
    EXPECT_FALSE (artwork::codec::PictureDecoder (damaged.data(), damaged.size()).decode (out.surface()));

    // A target of another size or layout.
    Picture rgb (40, 30, false), small (39, 30, true);
    const artwork::codec::PictureDecoder decoder (stored.data(), stored.size());
    EXPECT_FALSE (decoder.decode (rgb.surface()));
    EXPECT_FALSE (decoder.decode (small.surface()));
    EXPECT_TRUE (decoder.decode (out.surface()));
}

//==============================================================================
namespace
{
/** A knob's positions in small: a soft disc whose pointer and grip turn. */
std::vector<Picture> turningKnob (int count)
{
    std::vector<Picture> positions;
    for (int i = 0; i < count; ++i)
    {
        Picture p (24, 24, true);
        const auto angle = i * 0.3;
        for (int y = 0; y < 24; ++y)
        {
            for (int x = 0; x < 24; ++x)
            {
                const auto dx = x - 11.5, dy = y - 11.5, r = std::hypot (dx, dy);
                const auto a = (int) std::clamp ((11.0 - r) * 128.0, 0.0, 255.0);
                const auto phi = std::atan2 (dx, -dy) - angle;
                const auto grip = r > 8.0 ? (int) (40.0 * std::cos (12.0 * phi)) : 0;
                const auto pointer = std::abs (std::sin (phi)) < 0.2 && std::cos (phi) > 0 && r > 3.0 ? 150 : 0;
                p.set (x, y, a, 60 + grip + pointer, 62 + grip + pointer, 66 + grip + pointer);
            }
        }
        positions.push_back (std::move (p));
    }
    return positions;
}
} // namespace

TEST (KnobPositions, EveryPositionComesBackExactlyWhateverTheRuns)
{
    auto positions = turningKnob (23);
    std::vector<Surface> surfaces;
    for (auto& p : positions)
        surfaces.push_back (p.surface());

    for (int run : { 1, 4, 8, 23, 40 })
    {
        const auto stored = artwork::codec::encodeKnobPositions (surfaces, run);
        const artwork::codec::KnobPositionsDecoder decoder (stored.data(), stored.size());
        ASSERT_TRUE (decoder.isValid()) << "run " << run;
        EXPECT_EQ (artwork::codec::countKnobPositions (stored.data(), 11), 23);
        ASSERT_EQ (decoder.getCount(), 23);

        int stored_whole = 0;
        for (int i = 0; i < 23; ++i)
        {
            stored_whole += decoder.getParent (i) < 0 ? 1 : 0;
            EXPECT_LE (decoder.getDepth (i), std::min (run, 23) / 2 + 1) << "run " << run << ", position " << i;

            Picture out (24, 24, true);
            ASSERT_TRUE (decoder.decode (i, out.surface())) << "run " << run << ", position " << i;
            EXPECT_EQ (out.bytes, positions[(size_t) i].bytes) << "run " << run << ", position " << i;
        }
        EXPECT_EQ (stored_whole, 1) << "run " << run;
    }
}

TEST (KnobPositions, AStepTurnsItsParentIntoThePosition)
{
    auto positions = turningKnob (9);
    std::vector<Surface> surfaces;
    for (auto& p : positions)
        surfaces.push_back (p.surface());
    const auto stored = artwork::codec::encodeKnobPositions (surfaces, 9);
    const artwork::codec::KnobPositionsDecoder decoder (stored.data(), stored.size());
    ASSERT_TRUE (decoder.isValid());

    // From a parent decoded any way, one step: what the editor does from a
    // position it holds already.
    for (int i = 0; i < 9; ++i)
    {
        const auto parent = decoder.getParent (i);
        if (parent < 0)
            continue;
        auto start = positions[(size_t) parent];
        ASSERT_TRUE (decoder.applyStep (i, start.surface())) << i;
        EXPECT_EQ (start.bytes, positions[(size_t) i].bytes) << i;
    }
}

TEST (KnobPositions, DamagedOrMismatchedDataIsRefused)
{
    auto positions = turningKnob (6);
    std::vector<Surface> surfaces;
    for (auto& p : positions)
        surfaces.push_back (p.surface());
    const auto stored = artwork::codec::encodeKnobPositions (surfaces, 3);
    ASSERT_FALSE (stored.empty());

    Picture out (24, 24, true);
    for (auto length : { (size_t) 0, (size_t) 10, stored.size() / 2, stored.size() - 1 })
        EXPECT_FALSE (artwork::codec::KnobPositionsDecoder (stored.data(), length).isValid()) << length;

    auto damaged = stored;
    damaged[damaged.size() - 3] ^= 0x33;
    const artwork::codec::KnobPositionsDecoder decoder (damaged.data(), damaged.size());
    bool anyRefused = false;
    for (int i = 0; i < 6; ++i)
        anyRefused |= ! decoder.decode (i, out.surface());
    EXPECT_TRUE (anyRefused);

    // Positions of different sizes cannot be stored together.
    Picture other (23, 24, true);
    surfaces.push_back (other.surface());
    EXPECT_TRUE (artwork::codec::encodeKnobPositions (surfaces, 3).empty());
}

namespace
{
namespace rans = artwork::codec::rans;

/** A stored knob taken apart at its sections (KnobPositions.h), so that a
    test can damage one and put the knob together again. */
struct KnobSections
{
    std::vector<uint8_t> header;
    std::vector<std::array<uint32_t, 3>> runs; // row step, start, length, as stored
    std::vector<uint32_t> parents;             // as stored: the parent's index plus 1, 0 for a key
    std::vector<rans::Table> tables;
    std::vector<uint8_t> rest; // each position's length and data

    static KnobSections of (const std::vector<uint8_t>& stored)
    {
        KnobSections k;
        k.header.assign (stored.begin(), stored.begin() + 11);
        const auto* cursor = stored.data() + 11;
        const auto* end = stored.data() + stored.size();
        uint32_t numRuns = 0;
        EXPECT_TRUE (rans::readVarint (cursor, end, numRuns));
        k.runs.resize (numRuns);
        for (auto& run : k.runs)
            for (auto& field : run)
                EXPECT_TRUE (rans::readVarint (cursor, end, field));
        k.parents.resize ((size_t) (stored[9] | (stored[10] << 8)));
        for (auto& parent : k.parents)
            EXPECT_TRUE (rans::readVarint (cursor, end, parent));
        EXPECT_TRUE (rans::readTables (cursor, end, k.tables));
        k.rest.assign (cursor, end);
        return k;
    }

    std::vector<uint8_t> bytes() const
    {
        auto out = header;
        rans::writeVarint (out, (uint32_t) runs.size());
        for (auto& run : runs)
            for (auto field : run)
                rans::writeVarint (out, field);
        for (auto parent : parents)
            rans::writeVarint (out, parent);
        rans::writeTables (out, tables);
        out.insert (out.end(), rest.begin(), rest.end());
        return out;
    }
};

/** Gives symbol `from`'s share of a table to `to`: the stream then decodes
    `to` where the encoder wrote `from`. False when the table has no `from`. */
bool moveSymbol (rans::Table& table, int from, int to)
{
    if (table.freq[from] == 0)
        return false;
    table.freq[to] = (uint16_t) (table.freq[to] + table.freq[from]);
    table.freq[from] = 0;
    uint32_t start = 0;
    for (int s = 0; s < rans::numSymbols; ++s)
    {
        table.start[s] = (uint16_t) start;
        start += table.freq[s];
    }
    return true;
}
} // namespace

TEST (PictureCodec, AKnobWithDamagedSectionsIsRefusedBeforeAnyPixelIsRead)
{
    // The decoder takes indices from the stored data: the change flag (a
    // context of its neighbours' flags, into the 256 contexts), the runs (the
    // pixels a step writes) and the parents. Each kind of damage is refused
    // when the knob is read, before a step can index outside its tables or
    // its picture; a release build may not crash on such a read, so the
    // refusal itself is what counts here (fuzz/fuzz_pictures under
    // AddressSanitizer shows the read).
    auto positions = turningKnob (6);
    std::vector<Surface> surfaces;
    for (auto& p : positions)
        surfaces.push_back (p.surface());
    const auto stored = artwork::codec::encodeKnobPositions (surfaces, 3);
    ASSERT_FALSE (stored.empty());
    ASSERT_EQ (KnobSections::of (stored).bytes(), stored);
    ASSERT_TRUE (artwork::codec::KnobPositionsDecoder (stored.data(), stored.size()).isValid());

    // A change flag is coded as the residual from 0: symbol 0 (still) or 2 (changed).
    constexpr int changeContexts = 16, changed = 2;
    auto everyChangeContext = [] (int symbol)
    {
        return [symbol] (KnobSections& k)
        {
            auto moved = false;
            for (int c = 0; c < changeContexts; ++c)
                moved |= moveSymbol (k.tables[(size_t) c], changed, symbol);
            return moved;
        };
    };

    struct Damage
    {
        const char* what;
        std::function<bool (KnobSections&)> apply; // false: nothing to damage
    };
    const Damage damages[] = {
        { "a change flag of 2", everyChangeContext (4) },
        { "a change flag of 255", everyChangeContext (1) },
        { "a change flag of 128", everyChangeContext (255) },
        { "a change flag of 3, first context only", [] (KnobSections& k) { return moveSymbol (k.tables[0], changed, 6); } },
        { "a still pixel's flag of 2, first context only", [] (KnobSections& k) { return moveSymbol (k.tables[0], 0, 4); } },
        { "a run starting left of the picture (start + length wraps)",
          [] (KnobSections& k)
          {
              k.runs[0][1] = 0xffffffffu;
              k.runs[0][2] += 1;
              return true;
          } },
        { "a run above the picture (the row step wraps)",
          [] (KnobSections& k)
          {
              k.runs[0][0] = 0xffffffffu;
              return true;
          } },
        { "a run past the right edge",
          [] (KnobSections& k)
          {
              k.runs.back()[2] = 24 - k.runs.back()[1] + 1;
              return true;
          } },
        { "a run below the picture",
          [] (KnobSections& k)
          {
              k.runs.back()[0] += 24;
              return true;
          } },
        { "a run overlapping the one before",
          [] (KnobSections& k)
          {
              for (size_t i = 1; i < k.runs.size(); ++i)
                  if (k.runs[i][0] == 0)
                  {
                      k.runs[i][1] = k.runs[i - 1][1];
                      return true;
                  }
              return false;
          } },
        { "a parent past the last position",
          [] (KnobSections& k)
          {
              k.parents[0] = (uint32_t) k.parents.size() + 1;
              return true;
          } },
        { "two positions each other's parent",
          [] (KnobSections& k)
          {
              k.parents[0] = 2;
              k.parents[1] = 1;
              return true;
          } },
        { "too few tables",
          [] (KnobSections& k)
          {
              k.tables.pop_back();
              return true;
          } },
    };

    for (const auto& damage : damages)
    {
        auto sections = KnobSections::of (stored);
        ASSERT_TRUE (damage.apply (sections)) << damage.what;
        const auto damaged = sections.bytes();
        const artwork::codec::KnobPositionsDecoder decoder (damaged.data(), damaged.size());
        EXPECT_FALSE (decoder.isValid()) << damage.what;
        Picture out (24, 24, true);
        for (int i = 0; i < 6; ++i)
            EXPECT_FALSE (decoder.decode (i, out.surface())) << damage.what << ", position " << i;
    }
}

//==============================================================================
namespace
{
/** The smallest whole number of bytes any coder with these symbol counts can
    take: the counts' entropy. */
double entropyBytes (const std::array<uint32_t, rans::numSymbols>& counts)
{
    double total = 0, bits = 0;
    for (auto c : counts)
        total += c;
    for (auto c : counts)
        if (c > 0)
            bits -= c * std::log2 (c / total);
    return bits / 8.0;
}
} // namespace

TEST (PictureCodec, RansTablesKeepEachSymbolsShareAboveAMillionOccurrences)
{
    // A count times the scale (4096) passes 32 bits above 2^20 occurrences;
    // a front panel of two and a half million pixels has contexts that
    // common. The largest symbol takes up what the others leave, so the
    // damage shows once two symbols pass 2^20.
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, uint32_t>> counts;
    };
    const Case cases[] = {
        { "small counts", { { 0, 3000 }, { 1, 1000 }, { 2, 7 } } },
        { "just below 2^20 each", { { 0, 1048575 }, { 2, 1048575 } } },
        { "one and a half million each of two", { { 0, 1500000 }, { 2, 1500000 } } },
        { "two million and one million and a half", { { 0, 2000000 }, { 1, 1500000 }, { 2, 1000 } } },
        { "three above 2^20, one rare", { { 3, 1048577 }, { 4, 3000000 }, { 5, 5000000 }, { 255, 1 } } },
        { "four thousand million of one and two million of another", { { 0, 4000000000u }, { 7, 2000000 } } },
        { "one symbol only, ten million times", { { 9, 10000000 } } },
    };

    for (const auto& c : cases)
    {
        std::array<uint32_t, rans::numSymbols> counts {};
        uint64_t sum = 0;
        int largest = c.counts.front().first;
        for (auto [symbol, count] : c.counts)
        {
            counts[(size_t) symbol] = count;
            sum += count;
            if (count > counts[(size_t) largest])
                largest = symbol;
        }
        const auto table = rans::Table::fromCounts (counts.data());
        EXPECT_EQ (table.total(), rans::scale) << c.what;
        for (int s = 0; s < rans::numSymbols; ++s)
        {
            if (counts[(size_t) s] == 0)
            {
                EXPECT_EQ (table.freq[s], 0) << c.what << ", symbol " << s;
                continue;
            }
            // Each its share, rounded (at least 1); the largest takes what rounding leaves.
            const auto share = std::max (1.0, (double) counts[(size_t) s] * rans::scale / (double) sum);
            const auto slack = s == largest ? (double) c.counts.size() : 1.0;
            EXPECT_NEAR (table.freq[s], share, slack) << c.what << ", symbol " << s;
        }
    }
}

TEST (PictureCodec, RansStreamOfMillionsInOneContextComesBackAtItsEntropy)
{
    // Three million symbols, about even between two and a few of a third, in
    // one context: they come back exactly, in little more than their entropy.
    constexpr int length = 3000000;
    std::mt19937 random (7);
    std::vector<uint8_t> symbols ((size_t) length);
    std::vector<std::array<uint32_t, rans::numSymbols>> counts (1, std::array<uint32_t, rans::numSymbols> {});
    rans::Encoder encoder;
    for (auto& symbol : symbols)
    {
        const auto r = random() % 1000;
        symbol = (uint8_t) (r == 0 ? 2 : r & 1);
        ++counts[0][symbol];
        encoder.add (0, symbol);
    }
    ASSERT_GT (counts[0][0], 1u << 20);
    ASSERT_GT (counts[0][1], 1u << 20);

    const auto tables = rans::tablesFromCounts (counts);
    const auto stream = encoder.finish (tables);
    EXPECT_LT ((double) stream.size(), entropyBytes (counts[0]) * 1.01 + 16);

    rans::DecodeTables decodeTables;
    decodeTables.build (tables);
    rans::Decoder decoder (stream.data(), stream.data() + stream.size());
    size_t wrong = 0;
    for (auto symbol : symbols)
        wrong += decoder.decode (*decodeTables.byContext()[0]) != symbol ? 1u : 0u;
    EXPECT_EQ (wrong, 0u);
    EXPECT_TRUE (decoder.finishedCleanly());
}
} // namespace vardo::test
