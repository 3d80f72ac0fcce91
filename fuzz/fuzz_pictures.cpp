// Stored pictures (tools/artwork/codec): one input is one stored picture as
// the plug-in embeds it, a still (.vpic, "VPC1") or the knob's positions
// (.vknob, "VKP1"), read with the decoders the editor uses at run time
// (EditorPictures in plugin/editor/ImageManager.cpp): a still's size from its
// header, then PictureDecoder band by band; the knob's count from its header,
// then KnobPositionsDecoder, each position the way the editor reaches it (the
// position stored whole with decodeKey, every other one as its parent's
// pixels plus applyStep), and decode for the whole way to one position.
// Every input goes to both decoders: each refuses the other's data.
//
// Damaged data must be refused (isValid, or false from a decode), never read
// or written outside the data, the decoders' tables or the picture; the
// target holds exactly the picture's pixels, so AddressSanitizer sees a pixel
// written outside it. What decodes is stored again with the codec's encoder
// and must decode to the same pixels (the codec is lossless).
//
// The codec alone, compiled as the plug-in compiles it: no framework, no
// device, no message thread. With VARDO_FUZZ_WRITE_SEEDS set it writes its
// seeds (small pictures of the kinds the plug-in embeds, stored by the codec's
// own encoder) to that folder and ends; scripts/fuzz.sh --seeds does.

#include "KnobPositions.h"
#include "PictureCodec.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
using artwork::codec::Surface;

// Pictures past these sizes are read but not decoded, so that a header that
// claims 65535 x 65535 costs no gigabytes: a still of 512 x 512 pixels, a knob
// of 2^20 pixels in all its positions (the plug-in's is 180 positions of
// about 170 x 170; the seeds are far smaller).
constexpr size_t maxStillPixels = 1u << 18;
constexpr size_t maxKnobPixels = 1u << 20;

/** Pixels in memory in the framework's byte order (ARGB: B, G, R, A; RGB:
    B, G, R), rows packed, nothing around them. */
struct Pixels
{
    Pixels (int w, int h, bool withAlpha, uint8_t fill = 0xa5)
        : width (w), height (h), alpha (withAlpha), bytes ((size_t) w * (size_t) h * (withAlpha ? 4u : 3u), fill)
    {
    }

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

    int width, height;
    bool alpha;
    std::vector<uint8_t> bytes;
};

/** Stops the run: the codec broke its own promise (lossless, or the
    decoders' agreement), which no input may cause. */
[[noreturn]] void codecBroken()
{
    __builtin_trap();
}

//==============================================================================
void readStill (const uint8_t* data, size_t size)
{
    artwork::codec::PictureInfo info;
    const auto headerSays = artwork::codec::readPictureInfo (data, size, info);

    const artwork::codec::PictureDecoder decoder (data, size);
    if (! decoder.isValid())
        return;
    if (! headerSays || decoder.getInfo().width != info.width || decoder.getInfo().height != info.height)
        codecBroken();
    if ((size_t) info.width * (size_t) info.height > maxStillPixels)
        return;

    // Last band first, as the decoding threads may take them: each stands on
    // its own.
    Pixels picture (info.width, info.height, info.hasAlpha);
    bool whole = true;
    for (int band = info.bands; --band >= 0;)
        whole = decoder.decodeBand (band, picture.surface()) && whole;
    if (! whole)
        return;

    // What decodes is a picture the codec can store: it comes back exactly.
    const auto again = artwork::codec::encodePicture (picture.surface(), info.bands);
    const artwork::codec::PictureDecoder second (again.data(), again.size());
    Pixels copy (info.width, info.height, info.hasAlpha, 0x5a);
    if (! second.isValid() || ! second.decode (copy.surface()) || copy.bytes != picture.bytes)
        codecBroken();
}

void readKnob (const uint8_t* data, size_t size)
{
    const auto counted = artwork::codec::countKnobPositions (data, size);
    const artwork::codec::KnobPositionsDecoder decoder (data, size);
    if (! decoder.isValid())
        return;
    const auto count = decoder.getCount();
    if (count != counted)
        codecBroken();
    const auto w = decoder.getWidth(), h = decoder.getHeight();
    if ((size_t) w * (size_t) h * (size_t) count > maxKnobPixels)
        return;

    // Every position once, nearest the position stored whole first, each from
    // its parent's pixels, as the editor decodes a position from the nearest
    // one it holds.
    std::vector<int> order ((size_t) count);
    for (int i = 0; i < count; ++i)
        order[(size_t) i] = i;
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return decoder.getDepth (a) < decoder.getDepth (b); });

    std::vector<Pixels> positions ((size_t) count, Pixels (w, h, decoder.hasAlpha()));
    std::vector<bool> decoded ((size_t) count, false);
    bool whole = true;
    for (auto i : order)
    {
        auto& position = positions[(size_t) i];
        const auto parent = decoder.getParent (i);
        if (parent < 0)
        {
            decoded[(size_t) i] = decoder.decodeKey (i, position.surface());
        }
        else if (decoded[(size_t) parent])
        {
            position.bytes = positions[(size_t) parent].bytes;
            decoded[(size_t) i] = decoder.applyStep (i, position.surface());
        }
        whole = whole && decoded[(size_t) i];
    }

    // The whole way to the deepest position, in one call: the same pixels.
    const auto deepest = order.back();
    Pixels way (w, h, decoder.hasAlpha());
    const auto wayDecoded = decoder.decode (deepest, way.surface());
    if (wayDecoded != decoded[(size_t) deepest] || (wayDecoded && way.bytes != positions[(size_t) deepest].bytes))
        codecBroken();
    if (! whole)
        return;

    // Stored again, in runs of another length: every position comes back.
    std::vector<Surface> surfaces;
    for (auto& position : positions)
        surfaces.push_back (position.surface());
    const auto again = artwork::codec::encodeKnobPositions (surfaces, 5);
    const artwork::codec::KnobPositionsDecoder second (again.data(), again.size());
    if (! second.isValid() || second.getCount() != count)
        codecBroken();
    Pixels copy (w, h, decoder.hasAlpha(), 0x5a);
    for (int i = 0; i < count; ++i)
        if (! second.decode (i, copy.surface()) || copy.bytes != positions[(size_t) i].bytes)
            codecBroken();
}

//==============================================================================
// The seeds: small pictures like the plug-in's, stored by the encoder.

/** Premultiplied, as the plug-in's pictures are: no colour under no alpha. */
void setPixel (Pixels& p, int x, int y, int a, int r, int g, int b)
{
    auto* px = p.surface().pixel (x, y);
    if (p.alpha)
    {
        px[3] = (uint8_t) a;
        r = r * a / 255;
        g = g * a / 255;
        b = b * a / 255;
    }
    px[0] = (uint8_t) std::clamp (b, 0, 255);
    px[1] = (uint8_t) std::clamp (g, 0, 255);
    px[2] = (uint8_t) std::clamp (r, 0, 255);
}

/** Tinted brushed metal, as the front panel. */
Pixels brushedMetal (int w, int h)
{
    Pixels p (w, h, false);
    uint32_t noise = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            noise = noise * 1103515245u + 12345u;
            const auto lum = 180.0 + 6.0 * std::sin (x * 0.05 + y * 0.9) + (double) ((noise >> 16) % 7);
            setPixel (p, x, y, 255, (int) (lum * 0.985), (int) (lum * 0.99), (int) lum);
        }
    return p;
}

/** A lit switch cap: a disc with a soft edge on transparency. */
Pixels softDisc (int w, int h)
{
    Pixels p (w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto d = std::hypot (x - w / 2.0, y - h / 2.0) / (std::min (w, h) / 2.0);
            const auto a = (int) std::clamp (255.0 * (1.2 - d) * 3.0, 0.0, 255.0);
            setPixel (p, x, y, a, 40 + x % 50, 200 - y % 60, 90);
        }
    return p;
}

/** The knob's positions: a soft disc whose pointer and grip turn. */
std::vector<Pixels> turningKnob (int size, int count, bool withAlpha)
{
    std::vector<Pixels> positions;
    const auto centre = (size - 1) / 2.0, radius = size / 2.0 - 1.0;
    for (int i = 0; i < count; ++i)
    {
        Pixels p (size, size, withAlpha);
        const auto angle = i * 0.3;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const auto dx = x - centre, dy = y - centre, r = std::hypot (dx, dy);
                const auto a = (int) std::clamp ((radius - r) * 128.0, 0.0, 255.0);
                const auto phi = std::atan2 (dx, -dy) - angle;
                const auto grip = r > radius * 0.7 ? (int) (40.0 * std::cos (12.0 * phi)) : 0;
                const auto pointer = std::abs (std::sin (phi)) < 0.2 && std::cos (phi) > 0 && r > 3.0 ? 150 : 0;
                setPixel (p, x, y, withAlpha ? a : 255, 60 + grip + pointer, 62 + grip + pointer, 66 + grip + pointer);
            }
        positions.push_back (std::move (p));
    }
    return positions;
}

std::vector<uint8_t> storedKnob (std::vector<Pixels> positions, int runLength)
{
    std::vector<Surface> surfaces;
    for (auto& p : positions)
        surfaces.push_back (p.surface());
    return artwork::codec::encodeKnobPositions (surfaces, runLength);
}

void writeSeeds (const std::filesystem::path& folder)
{
    std::filesystem::create_directories (folder);
    auto write = [&] (const char* name, const std::vector<uint8_t>& bytes)
    {
        if (bytes.empty())
            codecBroken();
        std::ofstream out (folder / name, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
        if (! out)
            std::exit (1);
    };

    auto metal = brushedMetal (40, 24);
    write ("still-rgb-3-bands", artwork::codec::encodePicture (metal.surface(), 3));
    auto disc = softDisc (28, 28);
    write ("still-argb-2-bands", artwork::codec::encodePicture (disc.surface(), 2));
    auto thin = softDisc (1, 12);
    write ("still-argb-one-column", artwork::codec::encodePicture (thin.surface(), 4));
    // The plug-in's knob in small: premultiplied positions, several runs, so
    // that keys other than the first are stored as changes from it.
    write ("knob-argb-9-positions", storedKnob (turningKnob (20, 9, true), 4));
    write ("knob-rgb-4-positions", storedKnob (turningKnob (12, 4, false), 2));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (const auto* folder = std::getenv ("VARDO_FUZZ_WRITE_SEEDS"); folder != nullptr && *folder != 0)
    {
        writeSeeds (folder);
        std::exit (0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    readStill (data, size);
    readKnob (data, size);
    return 0;
}
