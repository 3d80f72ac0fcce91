#include "SharpPictures.h"

#include <juce_events/juce_events.h>

namespace QEL::SharpPictures
{
namespace
{
    constexpr size_t maxCached = 256; // nine knobs' frames at a few sizes, the panel, the bezel, the switches

    struct Cache
    {
        // Keyed by the picture's pixels (shared by every copy of it) and the size.
        std::map<std::tuple<const void*, int, int>, juce::Image> reduced;
    };

    Cache& cache()
    {
        static Cache c;
        return c;
    }
} // namespace

juce::Image reduce (const juce::Image& sourceIn, int width, int height)
{
    const auto source = sourceIn.convertedToFormat (juce::Image::ARGB);
    juce::Image result (juce::Image::ARGB, width, height, true);
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);

    const auto sx = (double) source.getWidth() / width, sy = (double) source.getHeight() / height;
    for (int y = 0; y < height; ++y)
    {
        const auto y0 = (int) (y * sy), y1 = juce::jmax (y0 + 1, juce::jmin (source.getHeight(), (int) std::ceil ((y + 1) * sy)));
        for (int x = 0; x < width; ++x)
        {
            const auto x0 = (int) (x * sx), x1 = juce::jmax (x0 + 1, juce::jmin (source.getWidth(), (int) std::ceil ((x + 1) * sx)));
            uint32_t a = 0, r = 0, gr = 0, b = 0, n = 0;
            for (int v = y0; v < y1; ++v)
            {
                for (int u = x0; u < x1; ++u)
                {
                    // Premultiplied: a plain average is right at the edges too.
                    const auto p = reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (u, v));
                    a += p->getAlpha();
                    r += p->getRed();
                    gr += p->getGreen();
                    b += p->getBlue();
                    ++n;
                }
            }
            auto* q = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
            q->setARGB ((juce::uint8) (a / n), (juce::uint8) (r / n), (juce::uint8) (gr / n), (juce::uint8) (b / n));
        }
    }
    return result;
}

void draw (juce::Graphics& g, const juce::Image& designPicture, juce::Rectangle<float> area, const DenseSource& dense)
{
    if (! designPicture.isValid() || area.isEmpty())
        return;

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = juce::roundToInt (area.getWidth() * scale), height = juce::roundToInt (area.getHeight() * scale);

    auto picture = designPicture;
    if ((width > picture.getWidth() || height > picture.getHeight()) && dense != nullptr)
        if (auto denser = dense(); denser.isValid())
            picture = std::move (denser);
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
        if (reduced.size() >= maxCached)
            reduced.clear();
        it = reduced.emplace (key, reduce (picture, width, height)).first;
    }

    g.drawImageTransformed (it->second, juce::AffineTransform::scale (area.getWidth() / (float) width, area.getHeight() / (float) height)
                                            .translated (area.getX(), area.getY()));
}

int getNumCached()
{
    return (int) cache().reduced.size();
}
} // namespace QEL::SharpPictures
