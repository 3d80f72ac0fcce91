#include "KnobPositions.h"

#include <algorithm>
#include <cstring>

namespace artwork::codec
{
using namespace rans;

namespace
{
constexpr uint8_t magic[4] = { 'V', 'K', 'P', '1' };
constexpr size_t headerSize = 11;

// First whether a pixel changed at all, in 16 contexts of which of its
// neighbours did (most of the changing pixels hold still in any one step).
// Then per plane (alpha, green, red and blue as differences from green): 15
// levels of how much changed around, times 4 of how much the plane before
// changed at the same pixel.
constexpr int changeContexts = 16;
constexpr int activityLevels = 15, crossLevels = 4;
constexpr int contextsPerPlane = activityLevels * crossLevels;
constexpr int numContexts = changeContexts + 4 * contextsPerPlane;

constexpr std::array<uint8_t, 4 * 255 + 1> makeActivityLevels()
{
    constexpr int limits[] = { 0, 1, 2, 3, 5, 7, 10, 14, 20, 30, 45, 70, 110, 170 };
    std::array<uint8_t, 4 * 255 + 1> levels {};
    for (int activity = 0; activity <= 4 * 255; ++activity)
    {
        int level = 0;
        for (auto limit : limits)
            level += activity > limit ? 1 : 0;
        levels[(size_t) activity] = (uint8_t) level;
    }
    return levels;
}
constexpr auto activityLevelOf = makeActivityLevels();

// The indices the walk takes from decoded values stay inside their tables
// whatever the data: a plane's change is a byte's distance, at most 128, so
// its activity (four of them) is at most 512; the cross level is clamped. The
// change context is bounded by the change flags, which the decoder checks
// when it reads the tables (KnobPositionsDecoder's constructor).
constexpr int largestChange = 128;
static_assert (activityLevelOf.size() > (size_t) (4 * largestChange));
static_assert (changeContexts + 3 * contextsPerPlane + (activityLevels - 1) * crossLevels + (crossLevels - 1) < numContexts);

/** Pixels that change somewhere in the travel: a run of one row. */
struct Run
{
    int row, start, length;
};

void put16 (std::vector<uint8_t>& out, int value)
{
    out.push_back ((uint8_t) value);
    out.push_back ((uint8_t) (value >> 8));
}

/** One step, parent to child, over the changing pixels: shared by the
    encoder (truth is the child) and the decoder (truth is null). Target
    holds the parent and ends holding the child. */
template <bool withAlpha, typename Coder>
void walkStep (const Surface& target, const Surface* truth, const std::vector<Run>& runs, Coder& coderToUse)
{
    auto coder = coderToUse; // on the stack: see the picture walk
    const auto w = target.width;
    const auto chR = target.red, chG = target.green, chB = target.blue, chA = target.alpha;
    constexpr int planes = withAlpha ? 4 : 3;

    // How much each plane changed (and whether the pixel did, as a last
    // plane), this row and the one above.
    constexpr int entries = planes + 1;
    std::vector<uint8_t> rows ((size_t) (2 * entries * w), 0);
    uint8_t* above = rows.data();
    uint8_t* here = above + entries * w;
    int lastRow = -2;

    for (const auto& run : runs)
    {
        if (run.row != lastRow)
        {
            if (run.row == lastRow + 1)
                std::swap (above, here);
            else
                std::fill (above, above + entries * w, 0);
            std::fill (here, here + entries * w, 0);
            lastRow = run.row;
        }

        for (int x = run.start; x < run.start + run.length; ++x)
        {
            uint8_t* p = target.pixel (x, run.row);
            const uint8_t* t = truth != nullptr ? truth->pixel (x, run.row) : nullptr;

            const uint8_t* changedAbove = above + planes * w;
            uint8_t* changedHere = here + planes * w;
            const auto changeContext = (x > 0 ? changedHere[x - 1] + 2 * changedAbove[x - 1] : 0) + 4 * changedAbove[x]
                                       + (x + 1 < w ? 8 * changedAbove[x + 1] : 0);
            auto changed = (uint8_t) (t != nullptr && (p[chR] != t[chR] || p[chG] != t[chG] || p[chB] != t[chB]
                                                       || (withAlpha && p[chA] != t[chA])));
            changedHere[x] = (uint8_t) coder.code (changeContext, 0, false, changed);
            if (changedHere[x] == 0)
                continue;

            int cross = 0;

            auto codePlane = [&] (int plane, int oldValue, int trueValue) -> int
            {
                const uint8_t* a = above + plane * w;
                uint8_t* h = here + plane * w;
                const auto activity = (x > 0 ? h[x - 1] + a[x - 1] : 0) + a[x] + (x + 1 < w ? a[x + 1] : 0);
                const auto context = changeContexts + plane * contextsPerPlane + activityLevelOf[(size_t) activity] * crossLevels + cross;
                auto value = (uint8_t) trueValue;
                const auto newValue = coder.code (context, oldValue, false, value);
                const auto change = toSigned (newValue - oldValue);
                const auto magnitude = change < 0 ? -change : change;
                h[x] = (uint8_t) magnitude;
                cross = std::min (crossLevels - 1, magnitude);
                return newValue;
            };

            int plane = 0;
            if constexpr (withAlpha)
            {
                p[chA] = (uint8_t) codePlane (0, p[chA], t != nullptr ? t[chA] : 0);
                plane = 1;
                if (p[chA] == 0)
                {
                    // Premultiplied: no colour under no alpha.
                    p[chR] = p[chG] = p[chB] = 0;
                    continue;
                }
            }

            const int oldGreen = p[chG];
            const auto green = codePlane (plane, oldGreen, t != nullptr ? t[chG] : 0);
            const auto red = codePlane (plane + 1, (p[chR] - oldGreen) & 255, t != nullptr ? (t[chR] - t[chG]) & 255 : 0);
            const auto blue = codePlane (plane + 2, (p[chB] - oldGreen) & 255, t != nullptr ? (t[chB] - t[chG]) & 255 : 0);
            p[chG] = (uint8_t) green;
            p[chR] = (uint8_t) (green + red);
            p[chB] = (uint8_t) (green + blue);
        }
    }
    coderToUse = coder;
}

} // namespace

//==============================================================================
struct KnobPositionsDecoder::Model
{
    std::vector<Run> runs;
    std::vector<Table> tables;
    DecodeTables decodeTables;
};

std::vector<uint8_t> encodeKnobPositions (const std::vector<Surface>& positions, int runLength)
{
    if (positions.empty() || runLength < 1)
        return {};
    const auto& first = positions.front();
    const auto count = (int) positions.size();
    if (first.width > 65535 || first.height > 65535 || count > 65535)
        return {};
    // All in one layout, so a pixel's bytes compare and copy as they are.
    for (auto& p : positions)
        if (p.pixels == nullptr || p.width != first.width || p.height != first.height || p.pixelStride != first.pixelStride
            || p.red != first.red || p.green != first.green || p.blue != first.blue || p.alpha != first.alpha)
            return {};

    // The pixels that change anywhere in the travel.
    const auto pixelBytes = (size_t) first.pixelStride;
    std::vector<Run> runs;
    for (int y = 0; y < first.height; ++y)
    {
        for (int x = 0; x < first.width;)
        {
            auto changes = [&] (int px)
            {
                for (auto& p : positions)
                    if (std::memcmp (p.pixel (px, y), first.pixel (px, y), pixelBytes) != 0)
                        return true;
                return false;
            };
            if (! changes (x))
            {
                ++x;
                continue;
            }
            const auto start = x;
            while (x < first.width && changes (x))
                ++x;
            runs.push_back ({ y, start, x - start });
        }
    }

    // Runs of positions with a key in the middle of each, every other
    // position stored against its neighbour towards the key. Only the first
    // run's key is a whole picture: the other keys are stored as their change
    // from it, which costs a fifth of a picture (the cap, the skirt's top and
    // the shadow are the same in every position).
    std::vector<int> parents ((size_t) count);
    const auto root = (std::min (count, runLength) - 1) / 2;
    for (int start = 0; start < count; start += runLength)
    {
        const auto end = std::min (count, start + runLength);
        const auto key = (start + end - 1) / 2;
        for (int i = start; i < end; ++i)
            parents[(size_t) i] = i == key ? (key == root ? -1 : root) : (i < key ? i + 1 : i - 1);
    }

    // Every step recorded against a copy of its parent.
    const auto stride = first.pixelStride * first.width;
    std::vector<std::array<uint32_t, numSymbols>> counts ((size_t) numContexts, std::array<uint32_t, numSymbols> {});
    std::vector<std::vector<std::pair<uint16_t, uint8_t>>> records ((size_t) count);
    std::vector<uint8_t> work ((size_t) (stride * first.height));
    for (int i = 0; i < count; ++i)
    {
        const auto parent = parents[(size_t) i];
        if (parent < 0)
            continue;
        Surface target = first;
        target.pixels = work.data();
        target.lineStride = stride;
        const auto& from = positions[(size_t) parent];
        for (int y = 0; y < first.height; ++y)
            std::memcpy (target.pixel (0, y), from.pixel (0, y), (size_t) stride);
        RecordingCoder coder { &records[(size_t) i], &counts };
        if (first.hasAlpha())
            walkStep<true> (target, &positions[(size_t) i], runs, coder);
        else
            walkStep<false> (target, &positions[(size_t) i], runs, coder);
    }
    const auto tables = tablesFromCounts (counts);

    std::vector<uint8_t> out (magic, magic + 4);
    out.push_back (first.hasAlpha() ? 1 : 0);
    put16 (out, first.width);
    put16 (out, first.height);
    put16 (out, count);

    writeVarint (out, (uint32_t) runs.size());
    int previousRow = 0;
    for (auto& run : runs)
    {
        writeVarint (out, (uint32_t) (run.row - previousRow));
        writeVarint (out, (uint32_t) run.start);
        writeVarint (out, (uint32_t) run.length);
        previousRow = run.row;
    }
    for (auto parent : parents)
        writeVarint (out, (uint32_t) (parent + 1));
    writeTables (out, tables);

    std::vector<std::vector<uint8_t>> blobs;
    for (int i = 0; i < count; ++i)
    {
        if (parents[(size_t) i] < 0)
            blobs.push_back (encodePicture (positions[(size_t) i], 1));
        else
            blobs.push_back (encodeRecord (records[(size_t) i], tables));
        if (blobs.back().empty())
            return {};
        writeVarint (out, (uint32_t) blobs.back().size());
    }
    for (auto& blob : blobs)
        out.insert (out.end(), blob.begin(), blob.end());
    return out;
}

//==============================================================================
int countKnobPositions (const void* bytes, size_t size)
{
    const auto* start = static_cast<const uint8_t*> (bytes);
    if (start == nullptr || size < headerSize || std::memcmp (start, magic, 4) != 0)
        return 0;
    return start[9] | (start[10] << 8);
}

KnobPositionsDecoder::KnobPositionsDecoder (const void* bytes, size_t size)
{
    const auto* start = static_cast<const uint8_t*> (bytes);
    if (start == nullptr || size < headerSize || std::memcmp (start, magic, 4) != 0 || (start[4] & ~1u) != 0)
        return;
    alpha = (start[4] & 1) != 0;
    width = start[5] | (start[6] << 8);
    height = start[7] | (start[8] << 8);
    const auto count = start[9] | (start[10] << 8);
    if (width <= 0 || height <= 0 || count <= 0)
        return;

    const auto* cursor = start + headerSize;
    const auto* end = start + size;
    auto m = std::make_unique<Model>();

    uint32_t numRuns = 0;
    if (! readVarint (cursor, end, numRuns) || numRuns > (uint64_t) width * (uint64_t) height)
        return;
    // The runs say which pixels a step writes: each must lie inside the
    // picture, the sums in 64 bits so that no stored value wraps into it.
    int64_t row = 0;
    int lastEnd = 0;
    for (uint32_t i = 0; i < numRuns; ++i)
    {
        uint32_t rowStep = 0, runStart = 0, length = 0;
        if (! readVarint (cursor, end, rowStep) || ! readVarint (cursor, end, runStart) || ! readVarint (cursor, end, length))
            return;
        row += rowStep;
        // Runs in reading order, inside the picture.
        if (row >= height || length == 0 || (uint64_t) runStart + length > (uint64_t) width
            || (rowStep == 0 && i > 0 && (int) runStart < lastEnd))
            return;
        m->runs.push_back ({ (int) row, (int) runStart, (int) length });
        lastEnd = (int) (runStart + length);
    }

    parents.resize ((size_t) count);
    for (auto& parent : parents)
    {
        uint32_t stored = 0;
        if (! readVarint (cursor, end, stored) || stored > (uint32_t) count)
            return;
        parent = (int) stored - 1;
    }
    // Every chain must end at a key.
    for (int i = 0; i < count; ++i)
        if (getDepth (i) < 0)
            return;

    if (! readTables (cursor, end, m->tables) || m->tables.size() != (size_t) numContexts)
        return;
    // A change flag is 0 or 1, coded as its residual from 0: symbols 0 and 2
    // only. The walk takes the next change context from the flags around, so
    // any other symbol would take it past the 16 change contexts and past all
    // 256 tables.
    for (int c = 0; c < changeContexts; ++c)
        for (int s = 0; s < numSymbols; ++s)
            if (m->tables[(size_t) c].freq[s] != 0 && s != zigzag (0) && s != zigzag (1))
                return;

    std::vector<uint32_t> lengths ((size_t) count);
    for (auto& length : lengths)
        if (! readVarint (cursor, end, length))
            return;
    for (auto length : lengths)
    {
        if ((size_t) (end - cursor) < length)
            return;
        data.push_back ({ cursor, cursor + length });
        cursor += length;
    }
    if (cursor != end)
        return;

    m->decodeTables.build (m->tables);
    model = std::move (m);
    valid = true;
}

KnobPositionsDecoder::~KnobPositionsDecoder() = default;

int KnobPositionsDecoder::getParent (int index) const noexcept
{
    return index >= 0 && index < getCount() ? parents[(size_t) index] : -1;
}

int KnobPositionsDecoder::getDepth (int index) const noexcept
{
    int depth = 0;
    for (auto i = index; i >= 0 && i < getCount(); i = parents[(size_t) i], ++depth)
        if (parents[(size_t) i] < 0)
            return depth;
        else if (depth > getCount())
            break;
    return -1;
}

bool KnobPositionsDecoder::decodeKey (int index, const Surface& target) const
{
    if (! valid || getParent (index) >= 0 || index < 0 || index >= getCount())
        return false;
    PictureDecoder key (data[(size_t) index].first, (size_t) (data[(size_t) index].second - data[(size_t) index].first));
    return key.isValid() && key.getInfo().width == width && key.getInfo().height == height && key.getInfo().hasAlpha == alpha
           && key.decode (target);
}

bool KnobPositionsDecoder::applyStep (int index, const Surface& target) const
{
    if (! valid || getParent (index) < 0 || target.width != width || target.height != height || target.hasAlpha() != alpha
        || target.pixels == nullptr)
        return false;
    DecodingCoder coder { Decoder (data[(size_t) index].first, data[(size_t) index].second), model->decodeTables.byContext() };
    if (alpha)
        walkStep<true> (target, nullptr, model->runs, coder);
    else
        walkStep<false> (target, nullptr, model->runs, coder);
    return coder.decoder.finishedCleanly();
}

bool KnobPositionsDecoder::decode (int index, const Surface& target) const
{
    if (! valid || index < 0 || index >= getCount())
        return false;
    std::vector<int> chain;
    for (auto i = index; i >= 0; i = parents[(size_t) i])
        chain.push_back (i);
    if (! decodeKey (chain.back(), target))
        return false;
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it)
        if (! applyStep (*it, target))
            return false;
    return true;
}
} // namespace artwork::codec
