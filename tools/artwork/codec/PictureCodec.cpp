#include "PictureCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace artwork::codec
{
using namespace rans;

namespace
{
constexpr uint8_t magic[4] = { 'V', 'P', 'C', '1' };
constexpr size_t headerSize = 10;

// Contexts: 125 for each of alpha and green (three gradients, five levels
// each), 32 for each colour difference.
constexpr int gradientContextCount = 125;
constexpr int alphaBase = 0, greenBase = gradientContextCount, redBase = 2 * gradientContextCount;
constexpr int colourContexts = 32, blueBase = redBase + colourContexts;
constexpr int numContexts = blueBase + colourContexts;
constexpr int confidenceLevels = 6;

/** A gradient to one of five levels: flat, fine grain, an edge. */
constexpr std::array<int8_t, 511> makeGradientLevels()
{
    std::array<int8_t, 511> levels {};
    for (int d = -255; d <= 255; ++d)
    {
        const auto magnitude = d < 0 ? -d : d;
        const auto level = magnitude == 0 ? 0 : (magnitude <= 3 ? 1 : 2);
        levels[(size_t) (d + 255)] = (int8_t) (d < 0 ? -level : level);
    }
    return levels;
}
constexpr auto gradientLevels = makeGradientLevels();

inline int level (int difference) noexcept { return gradientLevels[(size_t) (difference + 255)]; }

/** What a colour difference plane is predicted from: per green level, the
    most frequent difference and how often it holds. */
struct ColourTable
{
    uint8_t difference[256] {};
    uint8_t confidence[256] {};
};

void writeRuns (std::vector<uint8_t>& out, const uint8_t* values)
{
    for (int i = 0; i < 256;)
    {
        int run = 1;
        while (i + run < 256 && values[i + run] == values[i])
            ++run;
        writeVarint (out, (uint32_t) (run - 1));
        out.push_back (values[i]);
        i += run;
    }
}

bool readRuns (const uint8_t*& cursor, const uint8_t* end, uint8_t* values)
{
    for (int i = 0; i < 256;)
    {
        uint32_t run = 0;
        if (! readVarint (cursor, end, run) || i + (int64_t) run + 1 > 256 || cursor >= end)
            return false;
        std::fill (values + i, values + i + run + 1, *cursor++);
        i += (int) run + 1;
    }
    return true;
}

void put16 (std::vector<uint8_t>& out, int value)
{
    out.push_back ((uint8_t) value);
    out.push_back ((uint8_t) (value >> 8));
}
} // namespace

//==============================================================================
struct PictureDecoder::Model
{
    ColourTable red, blue;
    std::vector<Table> tables;
    DecodeTables decodeTables;
};

namespace
{
/** A gradient context from the three raw levels: its index and whether the
    residual's sign is folded (a gradient and its mirror share statistics). */
struct GradientContext
{
    uint8_t index;
    uint8_t flip;
};

constexpr std::array<GradientContext, 125> makeGradientContexts()
{
    std::array<GradientContext, 125> contexts {};
    for (int raw = 0; raw < 125; ++raw)
    {
        auto g1 = raw / 25 - 2, g2 = raw / 5 % 5 - 2, g3 = raw % 5 - 2;
        const auto flip = g1 < 0 || (g1 == 0 && (g2 < 0 || (g2 == 0 && g3 < 0)));
        if (flip)
        {
            g1 = -g1;
            g2 = -g2;
            g3 = -g3;
        }
        contexts[(size_t) raw] = { (uint8_t) ((g1 + 2) * 25 + (g2 + 2) * 5 + (g3 + 2)), (uint8_t) (flip ? 1 : 0) };
    }
    return contexts;
}
constexpr auto gradientContextOf = makeGradientContexts();

constexpr std::array<uint8_t, 7> makeAtMost3Of6()
{
    std::array<uint8_t, 7> values {};
    for (int i = 0; i < 7; ++i)
        values[(size_t) i] = (uint8_t) (i < 3 ? i : 3);
    return values;
}
constexpr auto atMost3 = makeAtMost3Of6();

/** A signed byte's magnitude, at most 3. */
constexpr std::array<uint8_t, 256> makeMagnitudesUpTo3()
{
    std::array<uint8_t, 256> values {};
    for (int i = 0; i < 256; ++i)
    {
        const auto v = i < 128 ? i : 256 - i;
        values[(size_t) i] = (uint8_t) (v < 3 ? v : 3);
    }
    return values;
}
constexpr auto magnitudeUpTo3 = makeMagnitudesUpTo3();

/** The one description of how pixels are predicted and which context codes
    them, walked by the encoder (which knows each value) and the decoder
    (which learns it from the stream), so the two cannot drift apart.

    Coder::code (context, prediction, flip, value) returns the value: the
    encoder records the residual of the value it is given, the decoder
    decodes it, stores prediction plus residual in value and returns it. A
    row whose every symbol has its words in the stream decodes without end
    checks (code<false>). */
template <bool withAlpha, typename Coder>
void walkRows (const Surface& s, int firstRow, int endRow, const ColourTable& redTable, const ColourTable& blueTable,
               Coder& coderToUse)
{
    // A copy on the stack, so the coder's state can stay in registers: the
    // pixel stores below are bytes, which the compiler must assume may
    // alias anything reachable by pointer.
    auto coder = coderToUse;
    const auto w = s.width, ps = s.pixelStride;
    const auto chR = s.red, chG = s.green, chB = s.blue, chA = s.alpha;

    // How far each pixel's colour differences lie off their tables, this row
    // and the one above (0 above the band, and left of the picture: each row
    // starts one entry in).
    std::vector<uint8_t> offRows ((size_t) (4 * (w + 1)), 0);
    uint8_t* redAbove = offRows.data() + 1;
    uint8_t* redHere = redAbove + w + 1;
    uint8_t* blueAbove = redHere + w + 1;
    uint8_t* blueHere = blueAbove + w + 1;

    // The two gradients of a gradient context that lie in the row above
    // (above right to above, above to above left), per pixel, worked out once
    // a row: each is the other's neighbour.
    std::vector<int16_t> greenContexts ((size_t) w), alphaContexts (withAlpha ? (size_t) w : 0u);

    for (int y = firstRow; y < endRow; ++y)
    {
        uint8_t* row = s.pixels + y * s.lineStride;
        const uint8_t* up = y > firstRow ? row - s.lineStride : nullptr;

        auto aboveGradients = [&] (int channel, int16_t* partial)
        {
            // Above the band the nearest that exists stands in: flat.
            int aboveToAboveLeft = 0;
            for (int x = 0; x < w; ++x)
            {
                const auto aboveRightToAbove = up != nullptr && x + 1 < w ? level (up[(x + 1) * ps + channel] - up[x * ps + channel]) : 0;
                partial[x] = (int16_t) ((aboveRightToAbove + 2) * 25 + (aboveToAboveLeft + 2) * 5);
                aboveToAboveLeft = aboveRightToAbove;
            }
        };
        aboveGradients (chG, greenContexts.data());
        if constexpr (withAlpha)
            aboveGradients (chA, alphaContexts.data());

        auto walkRow = [&] (auto checkedTag, auto upTag)
        {
            constexpr bool checked = decltype (checkedTag)::value;
            constexpr bool hasUp = decltype (upTag)::value;

            for (int x = 0; x < w; ++x)
            {
                uint8_t* p = row + x * ps;
                const uint8_t* above = hasUp ? up + x * ps : nullptr;
                const auto hasLeft = x > 0;

                // Alpha and green: the median edge predictor, contexts from the
                // three gradients around (left, above, above left; at the
                // band's and the picture's edges the nearest that exists
                // stands in).
                auto codeGradient = [&] (int channel, int base, const int16_t* partial) -> int
                {
                    int a, b, c;
                    if constexpr (hasUp)
                    {
                        b = above[channel];
                        a = hasLeft ? p[channel - ps] : b;
                        c = hasLeft ? above[channel - ps] : b;
                    }
                    else
                    {
                        a = b = c = hasLeft ? p[channel - ps] : 0;
                    }
                    const auto context = gradientContextOf[(size_t) (partial[x] + level (c - a) + 2)];
                    return coder.template code<checked> (base + context.index, medianPredict (a, b, c), context.flip != 0, p[channel]);
                };

                if constexpr (withAlpha)
                {
                    if (codeGradient (chA, alphaBase, alphaContexts.data()) == 0)
                    {
                        // Premultiplied: no colour under no alpha.
                        p[chR] = p[chG] = p[chB] = 0;
                        redHere[x] = blueHere[x] = 0;
                        continue;
                    }
                }

                const auto green = codeGradient (chG, greenBase, greenContexts.data());

                // A colour as its difference from green, predicted from the table
                // where the neighbours follow it, spatially where they do not.
                auto codeColour = [&] (int channel, const ColourTable& table, int base, const uint8_t* offAbove, uint8_t* offHere)
                {
                    const auto activity = atMost3[(size_t) (offHere[x - 1] + offAbove[x])];
                    const auto expected = table.difference[green];
                    uint8_t value = (uint8_t) (p[channel] - green);
                    int difference;
                    if (activity >= 2)
                    {
                        auto differenceAt = [chG, channel] (const uint8_t* q) { return toSigned (q[channel] - q[chG]); };
                        int a, b, c;
                        if constexpr (hasUp)
                        {
                            b = differenceAt (above);
                            a = hasLeft ? differenceAt (p - ps) : b;
                            c = hasLeft ? differenceAt (above - ps) : b;
                        }
                        else
                        {
                            a = b = c = hasLeft ? differenceAt (p - ps) : toSigned (expected);
                        }
                        const auto spread = std::min (7, a > b ? a - b : b - a);
                        difference = coder.template code<checked> (base + 24 + spread, medianPredict (a, b, c), false, value);
                    }
                    else
                    {
                        difference = coder.template code<checked> (base + table.confidence[green] * 4 + activity, expected, false, value);
                    }
                    offHere[x] = magnitudeUpTo3[(uint8_t) (difference - expected)];
                    p[channel] = (uint8_t) (green + difference);
                };

                codeColour (chR, redTable, redBase, redAbove, redHere);
                codeColour (chB, blueTable, blueBase, blueAbove, blueHere);
            }
        };

        const auto unchecked = coder.holdsWordsFor ((size_t) (w * (withAlpha ? 4 : 3)));
        using No = std::false_type;
        using Yes = std::true_type;
        if (up != nullptr)
            unchecked ? walkRow (No {}, Yes {}) : walkRow (Yes {}, Yes {});
        else
            unchecked ? walkRow (No {}, No {}) : walkRow (Yes {}, No {});

        std::swap (redAbove, redHere);
        std::swap (blueAbove, blueHere);
    }
    coderToUse = coder;
}

ColourTable colourTableFor (const Surface& s, int channel)
{
    std::vector<std::array<uint32_t, 256>> counts (256);
    for (int y = 0; y < s.height; ++y)
    {
        for (int x = 0; x < s.width; ++x)
        {
            const auto* p = s.pixel (x, y);
            if (s.hasAlpha() && p[s.alpha] == 0)
                continue;
            ++counts[p[s.green]][(size_t) ((p[channel] - p[s.green]) & 255)];
        }
    }

    ColourTable table;
    for (size_t green = 0; green < 256; ++green)
    {
        const auto& c = counts[green];
        const auto most = std::max_element (c.begin(), c.end());
        uint64_t total = 0;
        for (auto n : c)
            total += n;
        table.difference[green] = (uint8_t) (most - c.begin());
        const auto share = total > 0 ? (double) *most / (double) total : 0.0;
        table.confidence[green] = (uint8_t) (share > 0.97 ? 0 : share > 0.9 ? 1 : share > 0.8 ? 2 : share > 0.7 ? 3 : share > 0.6 ? 4 : 5);
    }
    return table;
}

bool sameLayout (const Surface& s, const PictureInfo& info)
{
    return s.pixels != nullptr && s.width == info.width && s.height == info.height && s.hasAlpha() == info.hasAlpha
           && s.pixelStride >= (info.hasAlpha ? 4 : 3) && s.lineStride >= s.width * s.pixelStride;
}
} // namespace

//==============================================================================
bool readPictureInfo (const void* data, size_t size, PictureInfo& info)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (bytes == nullptr || size < headerSize || std::memcmp (bytes, magic, 4) != 0 || (bytes[4] & ~1u) != 0)
        return false;
    info.hasAlpha = (bytes[4] & 1) != 0;
    info.width = bytes[5] | (bytes[6] << 8);
    info.height = bytes[7] | (bytes[8] << 8);
    info.bands = bytes[9];
    return info.width > 0 && info.height > 0 && info.bands > 0 && info.bands <= std::min (maxBands, info.height);
}

std::vector<uint8_t> encodePicture (const Surface& picture, int requestedBands)
{
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0 || picture.width > 65535 || picture.height > 65535)
        return {};
    if (picture.hasAlpha())
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (const auto* p = picture.pixel (x, y); p[picture.alpha] == 0 && (p[picture.red] | p[picture.green] | p[picture.blue]) != 0)
                    return {};

    PictureInfo info { picture.width, picture.height, picture.hasAlpha(), std::clamp (requestedBands, 1, std::min (maxBands, picture.height)) };
    const auto redTable = colourTableFor (picture, picture.red);
    const auto blueTable = colourTableFor (picture, picture.blue);

    // The walk writes what it codes back into the picture: the encoder's
    // copy, so the caller's pixels stay untouched.
    std::vector<uint8_t> copy ((size_t) (picture.lineStride * picture.height));
    std::memcpy (copy.data(), picture.pixels, copy.size());
    auto working = picture;
    working.pixels = copy.data();

    std::vector<std::array<uint32_t, numSymbols>> counts ((size_t) numContexts, std::array<uint32_t, numSymbols> {});
    std::vector<std::vector<std::pair<uint16_t, uint8_t>>> records ((size_t) info.bands);
    for (int band = 0; band < info.bands; ++band)
    {
        const auto first = (int) ((int64_t) band * info.height / info.bands);
        const auto end = (int) ((int64_t) (band + 1) * info.height / info.bands);
        RecordingCoder coder { &records[(size_t) band], &counts };
        if (info.hasAlpha)
            walkRows<true> (working, first, end, redTable, blueTable, coder);
        else
            walkRows<false> (working, first, end, redTable, blueTable, coder);
    }

    const auto tables = tablesFromCounts (counts);

    std::vector<uint8_t> out (magic, magic + 4);
    out.push_back (info.hasAlpha ? 1 : 0);
    put16 (out, info.width);
    put16 (out, info.height);
    out.push_back ((uint8_t) info.bands);
    writeRuns (out, redTable.difference);
    writeRuns (out, redTable.confidence);
    writeRuns (out, blueTable.difference);
    writeRuns (out, blueTable.confidence);
    writeTables (out, tables);

    std::vector<std::vector<uint8_t>> streams;
    for (auto& record : records)
    {
        streams.push_back (encodeRecord (record, tables));
        writeVarint (out, (uint32_t) streams.back().size());
    }
    for (auto& stream : streams)
        out.insert (out.end(), stream.begin(), stream.end());
    return out;
}

//==============================================================================
PictureDecoder::PictureDecoder (const void* data, size_t size)
{
    if (! readPictureInfo (data, size, info))
        return;

    const auto* cursor = static_cast<const uint8_t*> (data) + headerSize;
    const auto* end = static_cast<const uint8_t*> (data) + size;
    auto m = std::make_unique<Model>();
    if (! readRuns (cursor, end, m->red.difference) || ! readRuns (cursor, end, m->red.confidence)
        || ! readRuns (cursor, end, m->blue.difference) || ! readRuns (cursor, end, m->blue.confidence)
        || ! readTables (cursor, end, m->tables) || m->tables.size() != (size_t) numContexts)
        return;
    for (auto* table : { &m->red, &m->blue })
        for (auto c : table->confidence)
            if (c >= confidenceLevels)
                return;

    std::vector<uint32_t> lengths ((size_t) info.bands);
    for (auto& length : lengths)
        if (! readVarint (cursor, end, length))
            return;
    for (auto length : lengths)
    {
        if ((size_t) (end - cursor) < length)
            return;
        streams.push_back ({ cursor, cursor + length });
        cursor += length;
    }
    if (cursor != end)
        return;

    m->decodeTables.build (m->tables);
    model = std::move (m);
    valid = true;
}

PictureDecoder::~PictureDecoder() = default;

std::pair<int, int> PictureDecoder::getBandRows (int band) const noexcept
{
    if (! valid || band < 0 || band >= info.bands)
        return { 0, 0 };
    return { (int) ((int64_t) band * info.height / info.bands), (int) ((int64_t) (band + 1) * info.height / info.bands) };
}

bool PictureDecoder::decodeBand (int band, const Surface& target) const
{
    if (! valid || band < 0 || band >= info.bands || ! sameLayout (target, info))
        return false;

    const auto [first, end] = getBandRows (band);
    DecodingCoder coder { Decoder (streams[(size_t) band].first, streams[(size_t) band].second), model->decodeTables.byContext() };
    if (info.hasAlpha)
        walkRows<true> (target, first, end, model->red, model->blue, coder);
    else
        walkRows<false> (target, first, end, model->red, model->blue, coder);
    return coder.decoder.finishedCleanly();
}

bool PictureDecoder::decode (const Surface& target) const
{
    for (int band = 0; band < info.bands; ++band)
        if (! decodeBand (band, target))
            return false;
    return valid;
}
} // namespace artwork::codec
