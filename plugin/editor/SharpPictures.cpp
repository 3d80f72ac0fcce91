#include "SharpPictures.h"

#include <juce_events/juce_events.h>

#include <vector>

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

namespace QEL::SharpPictures
{
namespace
{
    constexpr size_t maxCached = 256; // nine knobs' frames at a few sizes, the panel, the bezel, the switches

    struct Cache
    {
        /** A reduced picture, and the picture it was made from: held, so its
            pixels cannot go and a new picture take their place (and their
            key) while the reduction is kept. */
        struct Entry
        {
            juce::Image source, reduced;
        };

        // Keyed by the picture's pixels (shared by every copy of it) and the size.
        std::map<std::tuple<const void*, int, int>, Entry> reduced;

        /** Lets go of the reductions of pictures nobody else holds any more. */
        void forgetUnused()
        {
            for (auto it = reduced.begin(); it != reduced.end();)
                it = it->second.source.getReferenceCount() <= 1 ? reduced.erase (it) : std::next (it);
        }
    };

    Cache& cache()
    {
        static Cache c;
        return c;
    }
} // namespace

namespace
{
    /** The source pixels an output pixel covers along one axis: [first, end). */
    struct Span
    {
        int first, end;
    };

    std::vector<Span> spansFor (int sourceSize, int size)
    {
        const auto step = (double) sourceSize / size;
        std::vector<Span> spans ((size_t) size);
        for (int i = 0; i < size; ++i)
        {
            const auto first = (int) (i * step);
            spans[(size_t) i] = { first, juce::jmax (first + 1, juce::jmin (sourceSize, (int) std::ceil ((i + 1) * step))) };
        }
        return spans;
    }
} // namespace

namespace
{
    struct PixelSums
    {
        uint32_t r, g, b, a;
    };

    /** The sums of the `count` columns an output pixel covers, from the first
        one's sums on; without alpha each column counts as opaque. */
    inline PixelSums sumColumns (const uint32_t* sums, int count, int channels, int red, int green, int blue, int alpha,
                                 bool argb, uint32_t opaque)
    {
        PixelSums s { sums[red], sums[green], sums[blue], argb ? sums[alpha] : opaque };
        for (int k = 1; k < count; ++k)
        {
            sums += channels;
            s.r += sums[red];
            s.g += sums[green];
            s.b += sums[blue];
            s.a += argb ? sums[alpha] : opaque;
        }
        return s;
    }

    /** One output row from its column sums, where each output pixel covers at
        most 16 source pixels. */
    template <bool argb>
    void reduceRow (const uint32_t* columnSums, const int* offsets, const int* counts, const uint32_t* reciprocals,
                    uint32_t rowsCovered, juce::PixelARGB* target, int width)
    {
        constexpr int channels = argb ? 4 : 3;
        constexpr int red = argb ? (int) juce::PixelARGB::indexR : (int) juce::PixelRGB::indexR;
        constexpr int green = argb ? (int) juce::PixelARGB::indexG : (int) juce::PixelRGB::indexG;
        constexpr int blue = argb ? (int) juce::PixelARGB::indexB : (int) juce::PixelRGB::indexB;
        constexpr int alpha = juce::PixelARGB::indexA;
        const auto opaque = 255u * rowsCovered;

        for (int x = 0; x < width; ++x)
        {
            const auto count = counts[x];
            const auto* sums = columnSums + offsets[x];
            // Two columns, the common case, without a loop.
            const auto [r, g, b, a] = count == 2 ? sumColumns (sums, 2, channels, red, green, blue, alpha, argb, opaque)
                                                 : sumColumns (sums, count, channels, red, green, blue, alpha, argb, opaque);
            const auto reciprocal = reciprocals[count];
            target[x].setARGB ((juce::uint8) ((a * reciprocal) >> 16), (juce::uint8) ((r * reciprocal) >> 16),
                               (juce::uint8) ((g * reciprocal) >> 16), (juce::uint8) ((b * reciprocal) >> 16));
        }
    }
} // namespace

juce::Image reduce (const juce::Image& source, int width, int height, const ShareWork& share)
{
    // Each output pixel is the plain average of the source pixels it covers
    // (premultiplied, so a plain average is right at the edges too): summed
    // down the rows an output row covers, then across its columns.
    auto result = makeImage (juce::Image::ARGB, width, height);
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);

    const auto argb = source.getFormat() == juce::Image::ARGB;
    const auto channels = in.pixelStride;
    const auto sourceWidth = source.getWidth();
    const auto columns = spansFor (sourceWidth, width), rows = spansFor (source.getHeight(), height);
    const auto rowBytes = (size_t) (sourceWidth * channels);
    int widestSpan = 1;
    for (auto column : columns)
        widestSpan = juce::jmax (widestSpan, column.end - column.first);

    const int red = argb ? (int) juce::PixelARGB::indexR : (int) juce::PixelRGB::indexR;
    const int green = argb ? (int) juce::PixelARGB::indexG : (int) juce::PixelRGB::indexG;
    const int blue = argb ? (int) juce::PixelARGB::indexB : (int) juce::PixelRGB::indexB;
    const int alpha = juce::PixelARGB::indexA;

    // Where each output pixel's columns start in a row of sums, and how many.
    std::vector<int> columnOffsets ((size_t) width), columnCounts ((size_t) width);
    for (int x = 0; x < width; ++x)
    {
        columnOffsets[(size_t) x] = columns[(size_t) x].first * channels;
        columnCounts[(size_t) x] = columns[(size_t) x].end - columns[(size_t) x].first;
    }

    auto reduceRows = [&] (int firstRow, int endRow)
    {
        std::vector<uint32_t> columnSums (rowBytes);
        std::vector<uint64_t> reciprocals ((size_t) widestSpan + 1);

        for (int y = firstRow; y < endRow; ++y)
        {
            const auto span = rows[(size_t) y];
            {
                const auto* line = in.getLinePointer (span.first);
                for (size_t i = 0; i < rowBytes; ++i)
                    columnSums[i] = line[i];
            }
            for (int v = span.first + 1; v < span.end; ++v)
            {
                const auto* line = in.getLinePointer (v);
                for (size_t i = 0; i < rowBytes; ++i)
                    columnSums[i] += line[i];
            }

            // Divided by the pixels covered through a reciprocal: the same
            // quotient as a division while a sum is at most 255 n and n at
            // most 4096 (a picture brought to a 64th each way), at a
            // multiply's cost.
            const auto rowsCovered = (uint32_t) (span.end - span.first);
            for (int count = 1; count <= widestSpan; ++count)
                reciprocals[(size_t) count] = ((uint64_t) 1 << 32) / (rowsCovered * (uint32_t) count) + 1;
            const auto exact = rowsCovered * (uint32_t) widestSpan <= 4096;
            const auto opaque = 255u * rowsCovered;

            auto* target = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));
            if (rowsCovered * (uint32_t) widestSpan <= 16)
            {
                // Few pixels to a pixel (a picture brought down by less than
                // four times the area): 32-bit reciprocals are exact as well.
                uint32_t shortReciprocals[17] {};
                for (int count = 1; count <= widestSpan; ++count)
                    shortReciprocals[count] = (1u << 16) / (rowsCovered * (uint32_t) count) + 1;
                if (argb)
                    reduceRow<true> (columnSums.data(), columnOffsets.data(), columnCounts.data(), shortReciprocals, rowsCovered, target, width);
                else
                    reduceRow<false> (columnSums.data(), columnOffsets.data(), columnCounts.data(), shortReciprocals, rowsCovered, target, width);
                continue;
            }
            for (int x = 0; x < width; ++x)
            {
                const auto count = columnCounts[(size_t) x];
                const auto [r, g, b, a] = sumColumns (columnSums.data() + columnOffsets[(size_t) x], count, channels, red, green,
                                                      blue, alpha, argb, opaque);
                const auto reciprocal = reciprocals[(size_t) count];
                if (exact)
                {
                    target[x].setARGB ((juce::uint8) ((a * reciprocal) >> 32), (juce::uint8) ((r * reciprocal) >> 32),
                                       (juce::uint8) ((g * reciprocal) >> 32), (juce::uint8) ((b * reciprocal) >> 32));
                }
                else
                {
                    const auto n = rowsCovered * (uint32_t) count;
                    target[x].setARGB ((juce::uint8) (a / n), (juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
                }
            }
        }
    };

    // Bands of about 32 rows where it is shared: enough to spread evenly
    // over two cores, few enough that handing them out costs nothing.
    const auto bands = share != nullptr ? juce::jlimit (1, 32, height / 32) : 1;
    if (bands > 1)
        share (bands, [&] (int band) { reduceRows (band * height / bands, (band + 1) * height / bands); });
    else
        reduceRows (0, height);
    return result;
}

namespace
{
    void drawChosen (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<float> area, int width, int height,
                     const ShareWork& share = {})
    {
        if (width <= 0 || height <= 0 || width >= picture.getWidth() || height >= picture.getHeight()
            || ! juce::MessageManager::existsAndIsCurrentThread())
        {
            g.drawImageTransformed (picture, juce::AffineTransform::scale (area.getWidth() / (float) picture.getWidth(),
                                                                           area.getHeight() / (float) picture.getHeight())
                                                 .translated (area.getX(), area.getY()));
            return;
        }

        auto& reduced = cache().reduced;
        const auto key = std::make_tuple (static_cast<const void*> (picture.getPixelData()), width, height);
        auto it = reduced.find (key);
        if (it == reduced.end())
        {
            cache().forgetUnused();
            if (reduced.size() >= maxCached)
                reduced.clear();
            it = reduced.emplace (key, Cache::Entry { picture, reduce (picture, width, height, share) }).first;
        }

        // One to one: at the lowest resampling quality the framework copies
        // the pixels to the nearest whole pixel instead of interpolating
        // them half a pixel aside, which is sharper and several times faster.
        const juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (it->second.reduced, juce::AffineTransform::scale (area.getWidth() / (float) width, area.getHeight() / (float) height)
                                                .translated (area.getX(), area.getY()));
    }

    /** The area's size in physical pixels. */
    std::pair<int, int> pixelsOf (juce::Graphics& g, juce::Rectangle<float> area)
    {
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        return { juce::roundToInt (area.getWidth() * scale), juce::roundToInt (area.getHeight() * scale) };
    }
} // namespace

void draw (juce::Graphics& g, const juce::Image& designPicture, juce::Rectangle<float> area, const DenseSource& dense)
{
    if (! designPicture.isValid() || area.isEmpty())
        return;

    const auto [width, height] = pixelsOf (g, area);
    auto picture = designPicture;
    if ((width > picture.getWidth() || height > picture.getHeight()) && dense != nullptr)
        if (auto denser = dense(); denser.isValid())
            picture = std::move (denser);
    drawChosen (g, picture, area, width, height);
}

void draw (juce::Graphics& g, const Source& design, juce::Rectangle<float> area, const Source& dense)
{
    if (design.isEmpty() || area.isEmpty())
        return;

    const auto [width, height] = pixelsOf (g, area);
    const auto& chosen = (width > design.size.getWidth() || height > design.size.getHeight()) && ! dense.isEmpty() ? dense : design;
    auto picture = chosen.get();
    if (! picture.isValid() && &chosen == &dense)
        picture = design.get();
    if (picture.isValid())
        drawChosen (g, picture, area, width, height, chosen.share);
}

int getNumCached()
{
    return (int) cache().reduced.size();
}

void forgetUnused()
{
    cache().forgetUnused();
}

namespace
{
    /** Software pixels in memory mapped for them (see makeImage). */
    class MappedPixels final : public juce::ImagePixelData
    {
    public:
        MappedPixels (juce::Image::PixelFormat format, int w, int h)
            : juce::ImagePixelData (format, w, h),
              pixelStride (format == juce::Image::RGB ? 3 : (format == juce::Image::ARGB ? 4 : 1)),
              lineStride ((pixelStride * juce::jmax (1, w) + 3) & ~3)
        {
            const auto bytes = (size_t) lineStride * (size_t) juce::jmax (1, h);
           #if JUCE_LINUX
            constexpr size_t largePage = (size_t) 2 << 20;
            if (bytes >= largePage)
            {
                // Aligned to a large page, so the kernel can back it with them.
                mappedBytes = bytes + largePage;
                mapped = ::mmap (nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (mapped != MAP_FAILED)
                {
                    pixels = reinterpret_cast<juce::uint8*> (((size_t) mapped + largePage - 1) & ~(largePage - 1));
                    ::madvise (pixels, (bytes + largePage - 1) & ~(largePage - 1), MADV_HUGEPAGE);
                }
            }
            else
            {
                mappedBytes = bytes;
                mapped = ::mmap (nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
                if (mapped != MAP_FAILED)
                    pixels = static_cast<juce::uint8*> (mapped);
            }
            if (mapped == MAP_FAILED)
                mapped = nullptr;
           #endif
            if (pixels == nullptr)
            {
                heap.allocate (bytes, true);
                pixels = heap.get();
            }
        }

        ~MappedPixels() override
        {
           #if JUCE_LINUX
            if (mapped != nullptr)
                ::munmap (mapped, mappedBytes);
           #endif
        }

        std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
        {
            sendDataChangeMessage();
            return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
        }

        void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
        {
            const auto offset = (size_t) x * (size_t) pixelStride + (size_t) y * (size_t) lineStride;
            bitmap.data = pixels + offset;
            bitmap.size = (size_t) (height * lineStride) - offset;
            bitmap.pixelFormat = pixelFormat;
            bitmap.lineStride = lineStride;
            bitmap.pixelStride = pixelStride;
            if (mode != juce::Image::BitmapData::readOnly)
                sendDataChangeMessage();
        }

        juce::ImagePixelData::Ptr clone() override
        {
            auto* copy = new MappedPixels (pixelFormat, width, height);
            std::memcpy (copy->pixels, pixels, (size_t) lineStride * (size_t) juce::jmax (1, height));
            return *copy;
        }

        std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

    private:
        const int pixelStride, lineStride;
        juce::uint8* pixels = nullptr;
        void* mapped = nullptr;
        size_t mappedBytes = 0;
        juce::HeapBlock<juce::uint8> heap;
    };
} // namespace

juce::Image makeImage (juce::Image::PixelFormat format, int width, int height)
{
    return juce::Image (*new MappedPixels (format, width, height));
}
} // namespace QEL::SharpPictures
