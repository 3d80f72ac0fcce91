/*
 * Checks a folder of rendered artwork against fixed expectations and prints every failure.
 * checkFolder loads each PNG that ArtworkSet names, then runs one check per picture or group. The
 * checks cover sizes, transparent borders, sampled colours and alpha, measured knob pointer
 * angles, stored encodings decoded back and compared pixel for pixel with their PNGs, and dense
 * pictures reduced to design size and compared. Each per-picture check returns its own list of
 * messages, and an empty list counts as passed. Editor coordinates reach panel pixels through
 * PanelGeometry::editorToPanel. checkDeterministic renders the whole set twice and compares the
 * files byte for byte.
 */
#include "ArtworkChecker.h"

#include "ArtworkSet.h"
#include "BezelRenderer.h"
#include "KnobPositions.h"
#include "FrontPanelRenderer.h"
#include "MeterFaceRenderer.h"
#include "PanelGeometry.h"

#include <iostream>

namespace artwork
{

namespace
{
    float luminance (juce::Colour c)
    {
        // Rec. 709 luma weights on the float channels, so an opaque colour gives 0..1; alpha is
        // ignored here.
        return 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
    }

    /** Colour of the panel picture under an editor position. */
    juce::Colour panelColourAt (const juce::Image& panel, juce::Point<float> editor)
    {
        // The point is truncated to int and clamped to the picture, so a point just off the panel
        // reads the nearest edge pixel instead of reading outside the image.
        const auto p = editor.transformedBy (PanelGeometry::editorToPanel());
        return panel.getPixelAt (juce::jlimit (0, panel.getWidth() - 1, (int) p.x),
                                 juce::jlimit (0, panel.getHeight() - 1, (int) p.y));
    }

    /** Calls f for every panel pixel whose centre is within radius of an editor point. */
    template <typename Function>
    void forEachPanelPixelAround (const juce::Image& panel, juce::Point<float> centre, float radius, Function&& f)
    {
        const auto toPanel = PanelGeometry::editorToPanel();
        const auto toEditor = toPanel.inverted();
        // The editor-space square around the circle is mapped to panel space, widened to whole
        // pixels and cut to the picture. Only pixels that can fall within the radius are visited,
        // and none outside the image.
        const auto area = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre)
                              .transformedBy (toPanel).getSmallestIntegerContainer().getIntersection (panel.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                // Each pixel is tested by its centre mapped back to editor space, because the
                // radius is in editor units; f receives that editor point as well.
                const auto e = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).transformedBy (toEditor);

                if (e.getDistanceFrom (centre) <= radius)
                    f (panel.getPixelAt (x, y), e);
            }
        }
    }
}

//==============================================================================
void ArtworkChecker::checkSize (juce::StringArray& failures, const juce::String& name, const juce::Image& image, int w, int h)
{
    // Leaves failures untouched when the size matches, so callers test isEmpty afterwards to skip
    // the checks that sample fixed positions.
    if (image.getWidth() != w || image.getHeight() != h)
        failures.add (name + ": size " + juce::String (image.getWidth()) + " x " + juce::String (image.getHeight())
                      + ", expected " + juce::String (w) + " x " + juce::String (h));
}

void ArtworkChecker::checkClearBorder (juce::StringArray& failures, const juce::String& name, const juce::Image& image,
                                       juce::Rectangle<int> area)
{
    // Counts non-transparent pixels on the one-pixel frame of area. Corners are visited by both
    // loops, so a single opaque corner adds 2.
    int opaque = 0;

    for (int x = area.getX(); x < area.getRight(); ++x)
    {
        opaque += image.getPixelAt (x, area.getY()).getAlpha() != 0 ? 1 : 0;
        opaque += image.getPixelAt (x, area.getBottom() - 1).getAlpha() != 0 ? 1 : 0;
    }

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        opaque += image.getPixelAt (area.getX(), y).getAlpha() != 0 ? 1 : 0;
        opaque += image.getPixelAt (area.getRight() - 1, y).getAlpha() != 0 ? 1 : 0;
    }

    if (opaque > 0)
        failures.add (name + ": " + juce::String (opaque) + " edge pixels of " + area.toString() + " are not transparent");
}

//==============================================================================
float ArtworkChecker::measurePointerAngle (const juce::Image& strip, int frame)
{
    // The pointer is the only bright mark on the black skirt: walk a circle
    // through the skirt, as the user sees it, and take the middle of the bright
    // run. Its direction is then read in the strip's own square geometry.
    const auto size = strip.getWidth();
    // sx and sy scale the knob's editor size to the strip's square frame. The sampling radius lies
    // midway between cap and knob radius, plus one unit, and 1440 steps sample every quarter
    // degree.
    const auto sx = (float) size / (float) PanelGeometry::knobWidth;
    const auto sy = (float) size / (float) PanelGeometry::knobHeight;
    const auto radius = (PanelGeometry::knobCapRadius + PanelGeometry::knobRadius) * 0.5f + 1.0f;
    constexpr int steps = 1440;

    auto sumX = 0.0f, sumY = 0.0f;

    for (int i = 0; i < steps; ++i)
    {
        // a runs clockwise from straight up: sin moves right, and -cos moves up because image y
        // grows downwards. Adding frame * size reaches that frame's rows.
        const auto a = juce::MathConstants<float>::twoPi * (float) i / (float) steps;
        const auto c = strip.getPixelAt ((int) (((float) PanelGeometry::knobWidth * 0.5f + radius * std::sin (a)) * sx),
                                         frame * size + (int) (((float) PanelGeometry::knobHeight * 0.5f - radius * std::cos (a)) * sy));
        // Only brightness above 0.5 counts, so the dark skirt adds nothing. For example, luminance
        // 0.9 at full alpha weighs 0.4, while 0.4 weighs 0. The weighted sum then points at the
        // middle of the bright run.
        const auto weight = juce::jmax (0.0f, luminance (c) * c.getFloatAlpha() - 0.5f);
        sumX += weight * std::sin (a);
        sumY += weight * std::cos (a);
    }

    // No bright pixel on the circle gives NaN, which fails the caller's tolerance test, because
    // every comparison with NaN is false.
    if (sumX == 0.0f && sumY == 0.0f)
        return std::numeric_limits<float>::quiet_NaN();

    // seen is the angle clockwise from up in editor geometry. Scaling its direction by sx and sy
    // gives the angle in the strip's square frame; when sx equals sy it is unchanged.
    const auto seen = std::atan2 (sumX, sumY);
    return std::atan2 (sx * std::sin (seen), sy * std::cos (seen));
}

juce::StringArray ArtworkChecker::checkKnobStrip (const juce::Image& strip)
{
    juce::StringArray failures;
    const juce::String name ("Potiv2.png");
    // When the size is wrong the frame loop below would read outside the strip, so the function
    // returns at once.
    checkSize (failures, name, strip, PanelGeometry::stripFrameSize, PanelGeometry::stripFrameSize * PanelGeometry::stripFrames);

    if (! failures.isEmpty())
        return failures;

    const auto size = strip.getWidth();
    const auto frames = strip.getHeight() / size;

    // The product test catches a height that is not a whole number of frames, since the division
    // truncates.
    if (frames != 180 || frames * size != strip.getHeight())
        failures.add (name + ": " + juce::String (frames) + " frames");

    // Starts below any angle atan2 can give, so frame 0 always passes the clockwise test.
    auto previous = -1000.0f;

    for (int f = 0; f < frames; ++f)
    {
        const auto frameArea = juce::Rectangle<int> (0, f * size, size, size);
        checkClearBorder (failures, name + " frame " + juce::String (f), strip, frameArea);

        if (strip.getPixelAt (size / 2, f * size + size / 2).getAlpha() != 255)
            failures.add (name + ": frame " + juce::String (f) + " is not opaque at its centre");

        const auto measured = juce::radiansToDegrees (measurePointerAngle (strip, f));
        const auto expected = juce::radiansToDegrees (PanelGeometry::stripAngleForFrame (f));

        // Written in negated form so that a NaN measurement fails too. The tolerance is 1.5
        // degrees either way.
        if (! (std::abs (measured - expected) <= 1.5f))
            failures.add (name + ": frame " + juce::String (f) + " points at " + juce::String (measured, 1)
                          + " degrees, expected " + juce::String (expected, 1));

        // Measured angles lie in -180..180 with clockwise positive, so each clockwise step must
        // give a strictly larger value.
        if (measured <= previous)
            failures.add (name + ": frame " + juce::String (f) + " does not turn clockwise from the one before");

        previous = measured;
    }

    // The ends of the travel and its middle, as the knob's users expect them.
    const auto first = juce::radiansToDegrees (measurePointerAngle (strip, 0));
    const auto last = juce::radiansToDegrees (measurePointerAngle (strip, frames - 1));
    const auto mid1 = juce::radiansToDegrees (measurePointerAngle (strip, 89));
    // Frames 89 and 90 are the middle pair of the 180 frames, and both must lie within 3 degrees
    // of straight up.
    const auto mid2 = juce::radiansToDegrees (measurePointerAngle (strip, 90));

    // The first frame must point between -136 and -130 degrees, and the last between 133 and 139.
    if (first > -130.0f || first < -136.0f)
        failures.add (name + ": minimum points at " + juce::String (first, 1) + " degrees");

    if (last < 133.0f || last > 139.0f)
        failures.add (name + ": maximum points at " + juce::String (last, 1) + " degrees");

    if (std::abs (mid1) > 3.0f || std::abs (mid2) > 3.0f)
        failures.add (name + ": frames 89 and 90 point at " + juce::String (mid1, 1) + " and " + juce::String (mid2, 1));

    return failures;
}

juce::Point<int> ArtworkChecker::firstDifference (const juce::Image& a, const juce::Image& b)
{
    // Compares raw pixel bytes using a's size and pixel stride for both pictures, so b must have
    // the same size and format. Returns the first differing pixel in row order, or (-1, -1) when
    // they agree.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), (size_t) da.pixelStride) != 0)
                return { x, y };
    return { -1, -1 };
}

juce::StringArray ArtworkChecker::checkKnobPositions (const juce::Image& strip, const juce::MemoryBlock& stored)
{
    juce::StringArray failures;
    const juce::String name (ArtworkSet::knobPositionsFileName);
    const artwork::codec::KnobPositionsDecoder positions (stored.getData(), stored.getSize());
    const auto size = strip.getWidth();

    if (! positions.isValid())
        return { name + ": not readable" };
    // The header must match the strip: the frame count, a square frame of the strip's width,
    // alpha, and a strip height of exactly count frames. Otherwise the per-position checks are
    // skipped.
    if (positions.getCount() != PanelGeometry::stripFrames || positions.getWidth() != size || positions.getHeight() != size
        || ! positions.hasAlpha() || strip.getHeight() != size * positions.getCount())
        return { name + ": " + juce::String (positions.getCount()) + " positions of " + juce::String (positions.getWidth()) + " x "
                 + juce::String (positions.getHeight()) + ", expected the strip's " + juce::String (PanelGeometry::stripFrames)
                 + " of " + juce::String (size) + " x " + juce::String (size) };

    for (int f = 0; f < positions.getCount(); ++f)
    {
        // A cleared ARGB frame. The BitmapData lives in the inner block, so it is released before
        // firstDifference reads the image.
        juce::Image decoded (juce::Image::ARGB, size, size, true);
        {
            const juce::Image::BitmapData data (decoded, juce::Image::BitmapData::readWrite);
            if (! positions.decode (f, ArtworkSet::surfaceOf (data)))
            {
                failures.add (name + ": position " + juce::String (f) + " does not decode");
                // A position that does not decode is not compared with the strip.
                continue;
            }
        }
        const auto frame = ArtworkSet::knobFrame (strip, f);
        if (const auto at = firstDifference (decoded, frame); at.x >= 0)
            failures.add (name + ": position " + juce::String (f) + " differs from the strip at " + at.toString());
        // Bounds how many steps a position lies from a key. For example, a run length of 8 would
        // allow at most 5.
        if (positions.getDepth (f) > ArtworkSet::knobRunLength / 2 + 1)
            failures.add (name + ": position " + juce::String (f) + " lies " + juce::String (positions.getDepth (f)) + " steps from a key");
    }

    return failures;
}

juce::StringArray ArtworkChecker::checkStoredPicture (const juce::String& name, const juce::Image& png, const juce::MemoryBlock& stored)
{
    const artwork::codec::PictureDecoder picture (stored.getData(), stored.getSize());
    if (! picture.isValid())
        return { name + ": not readable" };
    const auto& info = picture.getInfo();
    // Width, height and alpha must match the PNG, where alpha means the ARGB format.
    if (info.width != png.getWidth() || info.height != png.getHeight() || info.hasAlpha != (png.getFormat() == juce::Image::ARGB))
        return { name + ": " + juce::String (info.width) + " x " + juce::String (info.height) + (info.hasAlpha ? " with" : " without")
                 + " alpha, not its PNG's size and format" };

    juce::StringArray failures;
    // Not cleared: only pixels that the bands write are expected to match the PNG.
    juce::Image decoded (png.getFormat(), info.width, info.height, false);
    {
        // Bands in reverse: each must stand on its own.
        const juce::Image::BitmapData data (decoded, juce::Image::BitmapData::readWrite);
        // Counts from bands - 1 down to 0, and does nothing when there are no bands. Decoding the
        // last band first shows that no band needs the ones before it.
        for (int band = info.bands; --band >= 0;)
            if (! picture.decodeBand (band, ArtworkSet::surfaceOf (data)))
                failures.add (name + ": band " + juce::String (band) + " does not decode");
    }
    // The pixel comparison is reported only when every band decoded, so a single fault is not
    // reported twice.
    if (const auto at = firstDifference (decoded, png); failures.isEmpty() && at.x >= 0)
        failures.add (name + ": differs from its PNG at " + at.toString());
    return failures;
}

juce::StringArray ArtworkChecker::checkPushSwitches (const juce::Image& lit, const juce::Image& unlit)
{
    juce::StringArray failures;
    // Both switches are 236 x 236. The fixed sample points below rely on that size, so a mismatch
    // returns early.
    checkSize (failures, "KnobOn.png", lit, 236, 236);
    checkSize (failures, "KnobOff.png", unlit, 236, 236);

    if (! failures.isEmpty())
        return failures;

    checkClearBorder (failures, "KnobOn.png", lit, lit.getBounds());
    checkClearBorder (failures, "KnobOff.png", unlit, unlit.getBounds());

    // The lens is sampled at the horizontal centre, 12 pixels below the middle.
    const auto litCentre = lit.getPixelAt (118, 130);
    const auto unlitCentre = unlit.getPixelAt (118, 130);

    for (auto c : { litCentre, unlitCentre })
    {
        if (c.getAlpha() != 255)
            failures.add ("push switch: lens not opaque");

        // Orange here means red above green above blue, with red over 90.
        if (! (c.getRed() > c.getGreen() && c.getGreen() > c.getBlue() && c.getRed() > 90))
            failures.add ("push switch: lens is not orange (" + c.toDisplayString (false) + ")");
    }

    // The lit lens must be at least 0.25 brighter in luminance than the unlit one.
    if (luminance (litCentre) < luminance (unlitCentre) + 0.25f)
        failures.add ("push switch: the lit lens is not clearly brighter than the unlit one");

    return failures;
}

juce::StringArray ArtworkChecker::checkToggle (const juce::Image& image, bool leverUp)
{
    juce::StringArray failures;
    const juce::String name (leverUp ? "OnKnob.png" : "OffKnob.png");
    checkSize (failures, name, image, 150, 150);

    if (! failures.isEmpty())
        return failures;

    checkClearBorder (failures, name, image, image.getBounds());

    if (image.getPixelAt (75, 75).getAlpha() != 255)
        failures.add (name + ": not opaque at its centre");

    // Samples 55 pixels above and below the centre. With the lever up, the pixel above must be
    // opaque and the one below must not be fully opaque; with the lever down, the reverse holds.
    const auto above = image.getPixelAt (75, 20).getAlpha();
    const auto below = image.getPixelAt (75, 130).getAlpha();

    if (leverUp ? (above != 255 || below == 255) : (below != 255 || above == 255))
        failures.add (name + ": lever does not point " + (leverUp ? "up" : "down"));

    return failures;
}

juce::StringArray ArtworkChecker::checkFrontPanel (const juce::Image& panel)
{
    juce::StringArray failures;
    const juce::String name ("VardoRCFront.png");
    checkSize (failures, name, panel, PanelGeometry::panelWidth, PanelGeometry::panelHeight);

    if (! failures.isEmpty())
        return failures;

    // Every pixel of the front panel must be fully opaque.
    int translucent = 0;

    for (int y = 0; y < panel.getHeight(); ++y)
        for (int x = 0; x < panel.getWidth(); ++x)
            translucent += panel.getPixelAt (x, y).getAlpha() != 255 ? 1 : 0;

    if (translucent > 0)
        failures.add (name + ": " + juce::String (translucent) + " pixels are not opaque");

    // The meter face must fill the bezel's window: warm and bright, with print.
    const auto window = MeterFaceRenderer::windowBounds();
    int cold = 0, dark = 0, samples = 0;

    // The window is walked in editor units, one unit per sample, inset by 2 so the bezel's edge is
    // left out. Each point is mapped to a panel pixel.
    for (float y = window.getY() + 2.0f; y < window.getBottom() - 2.0f; y += 1.0f)
    {
        for (float x = window.getX() + 2.0f; x < window.getRight() - 2.0f; x += 1.0f)
        {
            const auto c = panelColourAt (panel, { x, y });
            ++samples;
            // A sample is cold unless its red exceeds its blue by at least 40.
            cold += c.getRed() < c.getBlue() + 40 ? 1 : 0;
            dark += luminance (c) < 0.25f ? 1 : 0;
        }
    }

    // With 20000 samples, more than 4000 cold samples fail here, and fewer than 100 dark ones fail
    // the scale test below.
    if (cold > samples / 5)
        failures.add (name + ": the meter window shows no warm face (" + juce::String (cold) + " of " + juce::String (samples)
                      + " samples are not amber)");

    if (dark < samples / 200)
        failures.add (name + ": the meter face carries no scale");

    // Under each knob and switch the panel is bare metal, so nothing printed
    // shows beside a knob drawn over it; around each, its scale and legend.
    auto checkBare = [&] (juce::Point<float> centre, float radius, const juce::String& what)
    {
        int marked = 0;

        forEachPanelPixelAround (panel, centre, radius, [&] (juce::Colour c, juce::Point<float>)
        {
            const auto l = luminance (c);
            const auto saturation = c.getSaturation();
            // Bare metal is mid-grey and unsaturated. Anything darker than 0.55, brighter than
            // 0.92 or more saturated than 0.12 counts as printed.
            marked += (l < 0.55f || l > 0.92f || saturation > 0.12f) ? 1 : 0;
        });

        if (marked > 0)
            failures.add (name + ": " + juce::String (marked) + " printed pixels under " + what);
    };

    // Counts dark pixels in the ring between inner and outer. With inner 0 the ring is a full
    // disc.
    auto countInk = [&] (juce::Point<float> centre, float inner, float outer)
    {
        int ink = 0;

        forEachPanelPixelAround (panel, centre, outer, [&] (juce::Colour c, juce::Point<float> e)
        {
            if (e.getDistanceFrom (centre) >= inner && luminance (c) < 0.3f)
                ++ink;
        });

        return ink;
    };

    for (auto& knob : PanelGeometry::knobs())
    {
        const auto centre = PanelGeometry::knobCentre (knob);
        checkBare (centre, FrontPanelRenderer::knobClearRadius(), juce::String ("the knob ") + knob.legend);

        // The scale ring runs from the clear radius out to 92 units and needs at least 400 dark
        // pixels.
        if (countInk (centre, FrontPanelRenderer::knobClearRadius(), 92.0f) < 400)
            failures.add (name + ": no scale printed round the knob " + knob.legend);

        int legendInk = 0;

        // The legend is looked for in a 10-unit circle 75 units below the knob centre, and at
        // least 10 dark pixels must be found.
        forEachPanelPixelAround (panel, centre.translated (0.0f, 75.0f), 10.0f, [&] (juce::Colour c, juce::Point<float>)
        {
            legendInk += luminance (c) < 0.3f ? 1 : 0;
        });

        if (legendInk < 10)
            failures.add (name + ": no legend printed below the knob " + knob.legend);
    }

    for (auto& sw : PanelGeometry::switches())
    {
        const auto centre = PanelGeometry::switchCentre (sw);
        checkBare (centre, FrontPanelRenderer::switchClearRadius(), juce::String ("the switch ") + sw.legend);

        // A switch's legend sits 55 units below its centre, within 14 units.
        if (countInk (centre.translated (0.0f, 55.0f), 0.0f, 14.0f) < 10)
            failures.add (name + ": no legend printed below the switch " + sw.legend);
    }

    return failures;
}

juce::StringArray ArtworkChecker::checkBezel (const juce::Image& bezel)
{
    juce::StringArray failures;
    const juce::String name ("RahmenVardo.png");
    checkSize (failures, name, bezel, PanelGeometry::bezelSize, PanelGeometry::bezelSize);

    if (! failures.isEmpty())
        return failures;

    checkClearBorder (failures, name, bezel, bezel.getBounds());

    const auto plate = PanelGeometry::bezelPlate();
    const auto window = PanelGeometry::bezelWindow();
    int windowOpaque = 0, plateClear = 0, outsideOpaque = 0;

    for (int y = 0; y < bezel.getHeight(); ++y)
    {
        for (int x = 0; x < bezel.getWidth(); ++x)
        {
            const auto a = bezel.getPixelAt (x, y).getAlpha();
            const juce::Point<float> p ((float) x + 0.5f, (float) y + 0.5f);
            const auto inPlate = BezelRenderer::roundedBoxDistance (p, plate, PanelGeometry::bezelPlateCorner);
            const auto inWindow = BezelRenderer::roundedBoxDistance (p, window, PanelGeometry::bezelWindowCorner);

            // Points are classified by their distance to the rounded boxes, negative inside. A
            // band of 1 unit either side of each edge is skipped so antialiased edges do not
            // count. The window must be clear, the plate around it opaque, and nothing outside the
            // plate fully opaque, so a soft shadow there is allowed.
            if (inWindow < -1.0f)
                windowOpaque += a != 0 ? 1 : 0;
            else if (inPlate < -1.0f && inWindow > 1.0f)
                plateClear += a != 255 ? 1 : 0;
            else if (inPlate > 1.0f)
                outsideOpaque += a == 255 ? 1 : 0;
        }
    }

    if (windowOpaque > 0)
        failures.add (name + ": " + juce::String (windowOpaque) + " pixels of the window are not transparent");

    if (plateClear > 0)
        failures.add (name + ": " + juce::String (plateClear) + " pixels of the plate are not opaque");

    if (outsideOpaque > 0)
        failures.add (name + ": " + juce::String (outsideOpaque) + " opaque pixels outside the plate");

    // A soft shadow to the lower right, none to the upper left.
    const auto lowerRight = bezel.getPixelAt ((int) plate.getRight() + 5, (int) plate.getBottom() + 5).getAlpha();
    // Sampled 5 pixels beyond the plate's lower-right corner and 8 pixels before its upper-left
    // corner. The lower-right sample must be partly transparent, and the upper-left one less
    // opaque than it.
    const auto upperLeft = bezel.getPixelAt ((int) plate.getX() - 8, (int) plate.getY() - 8).getAlpha();

    if (lowerRight == 0 || lowerRight == 255)
        failures.add (name + ": no soft shadow at the lower right (alpha " + juce::String (lowerRight) + ")");

    if (upperLeft >= lowerRight)
        failures.add (name + ": the shadow does not fall to the lower right");

    return failures;
}

juce::StringArray ArtworkChecker::checkMenuIcons (const juce::Image& normal, const juce::Image& pressed)
{
    juce::StringArray failures;
    // The menu icons are 52 x 52, so (51, 51) is the last pixel and (26, 26) the centre.
    checkSize (failures, "Menu.png", normal, 52, 52);
    checkSize (failures, "Menu_Down.png", pressed, 52, 52);

    if (! failures.isEmpty())
        return failures;

    for (auto* image : { &normal, &pressed })
    {
        for (auto corner : { juce::Point<int> (0, 0), { 51, 0 }, { 0, 51 }, { 51, 51 } })
            if (image->getPixelAt (corner.x, corner.y).getAlpha() != 0)
                failures.add ("menu icon: corner " + corner.toString() + " is not transparent");

        if (image->getPixelAt (26, 26).getAlpha() != 255)
            failures.add ("menu icon: not opaque at its centre");
    }

    // Three bars: three bright runs down the middle column.
    for (auto* image : { &normal, &pressed })
    {
        int runs = 0;
        auto inside = false;

        for (int y = 0; y < 52; ++y)
        {
            const auto bright = luminance (image->getPixelAt (26, y)) > 0.5f;
            // A run starts at each step from dark into bright down column 26, so three separate
            // bars give three runs.
            runs += (bright && ! inside) ? 1 : 0;
            inside = bright;
        }

        if (runs != 3)
            failures.add ("menu icon: " + juce::String (runs) + " bars instead of 3");
    }

    int different = 0;

    for (int y = 0; y < 52; ++y)
        for (int x = 0; x < 52; ++x)
            different += normal.getPixelAt (x, y) != pressed.getPixelAt (x, y) ? 1 : 0;

    // The two icons must differ in at least 200 of their 2704 pixels.
    if (different < 200)
        failures.add ("menu icon: the pressed icon hardly differs from the normal one");

    return failures;
}

juce::StringArray ArtworkChecker::checkLogo (const juce::Image& logo)
{
    juce::StringArray failures;
    const juce::String name ("Morvane_Logo_WHonGR_1200x371.png");
    checkSize (failures, name, logo, 1200, 300);

    if (! failures.isEmpty())
        return failures;

    int white = 0, translucent = 0;

    for (int y = 0; y < logo.getHeight(); ++y)
    {
        for (int x = 0; x < logo.getWidth(); ++x)
        {
            const auto c = logo.getPixelAt (x, y);
            translucent += c.getAlpha() != 255 ? 1 : 0;
            white += luminance (c) > 0.95f ? 1 : 0;
        }
    }

    if (translucent > 0)
        failures.add (name + ": not opaque");

    if (white < 20000)
        failures.add (name + ": too little white");

    const auto corner = logo.getPixelAt (5, 5);

    // The background, sampled at (5, 5), must be grey: saturation at most 0.1 and luminance
    // between 0.25 and 0.6.
    if (corner.getSaturation() > 0.1f || luminance (corner) < 0.25f || luminance (corner) > 0.6f)
        failures.add (name + ": background is not grey (" + corner.toDisplayString (false) + ")");

    return failures;
}

//==============================================================================
std::pair<float, float> ArtworkChecker::difference (const juce::Image& a, const juce::Image& b)
{
    // Compares a and b in 16 x 16 blocks. Edge blocks are smaller, and each block's mean divides
    // by its real pixel count. b must be at least as large as a.
    constexpr int block = 16;
    const auto w = a.getWidth(), h = a.getHeight();
    double total = 0.0;
    float worst = 0.0f;

    for (int by = 0; by < h; by += block)
    {
        for (int bx = 0; bx < w; bx += block)
        {
            double sum = 0.0;
            int count = 0;
            for (int y = by; y < juce::jmin (h, by + block); ++y)
            {
                for (int x = bx; x < juce::jmin (w, bx + block); ++x)
                {
                    const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                    // Compared as the editor draws them: premultiplied over black.
                    sum += (std::abs (p.getFloatRed() * p.getFloatAlpha() - q.getFloatRed() * q.getFloatAlpha())
                            + std::abs (p.getFloatGreen() * p.getFloatAlpha() - q.getFloatGreen() * q.getFloatAlpha())
                            + std::abs (p.getFloatBlue() * p.getFloatAlpha() - q.getFloatBlue() * q.getFloatAlpha())
                            + std::abs (p.getFloatAlpha() - q.getFloatAlpha()))
                           / 4.0;
                    ++count;
                }
            }
            total += sum;
            worst = juce::jmax (worst, (float) (sum / count));
        }
    }

    // Returns the mean difference per pixel over the whole picture, and the mean of the worst
    // block.
    return { (float) (total / ((double) w * h)), worst };
}

juce::StringArray ArtworkChecker::checkDense (const juce::String& name, const juce::Image& design, const juce::Image& dense,
                                              int denseWidth, int denseHeight)
{
    juce::StringArray failures;
    checkSize (failures, name, dense, denseWidth, denseHeight);
    // Skipped when the dense picture has the wrong size, or when its design-size picture did not
    // load.
    if (! failures.isEmpty() || ! design.isValid())
        return failures;

    if (dense.getFormat() != design.getFormat())
        failures.add (name + ": not the same pixel format as its design-size picture");

    // Brought down as the editor does for a window at the design size.
    const auto reduced = dense.rescaled (design.getWidth(), design.getHeight(), juce::Graphics::highResamplingQuality);
    // Fails when the mean difference exceeds 0.02 or any block's exceeds 0.12.
    const auto [mean, worst] = difference (design, reduced);

    // Brushing grain is noise drawn per pixel, so it differs in detail; what
    // is printed, placed or lit must not.
    if (mean > 0.02f || worst > 0.12f)
        failures.add (name + ": brought to the design size it differs from it by " + juce::String (mean, 3)
                      + " on average and " + juce::String (worst, 3) + " in its worst block");

    return failures;
}

//==============================================================================
int ArtworkChecker::checkFolder (const juce::File& folder)
{
    juce::StringArray failures;
    juce::HashMap<juce::String, juce::Image> images;

    for (auto& fileName : ArtworkSet::fileNames())
    {
        const auto file = folder.getChildFile (fileName);
        auto image = juce::ImageFileFormat::loadFrom (file);

        if (! image.isValid())
            failures.add (fileName + ": missing or not a readable PNG (" + file.getFullPathName() + ")");

        // Invalid images are stored as well, so every name has an entry in the map.
        images.set (fileName, image);
    }

    // Each missing or unreadable PNG counts as one failed check, and passed counts whole groups.
    int passed = 0, failed = failures.size();

    auto storedData = [&] (const juce::String& fileName)
    {
        juce::MemoryBlock data;
        // An unreadable file gives an empty block.
        if (! folder.getChildFile (fileName).loadFileAsData (data))
            data.reset();
        return data;
    };

    // The checks run only when every PNG loaded, since each one samples its pictures directly.
    if (failures.isEmpty())
    {
        juce::StringArray stored;
        // The knob positions and every stored picture together form a single group.
        stored.addArray (checkKnobPositions (images[ArtworkSet::knobStripFileName], storedData (ArtworkSet::knobPositionsFileName)));
        for (auto& name : ArtworkSet::storedPictureNames())
            stored.addArray (checkStoredPicture (ArtworkSet::storedNameOf (name), images[name], storedData (ArtworkSet::storedNameOf (name))));

        // Rounds design pixels times denseScale. For example, 52 becomes 104 when the scale is 2.
        const auto twice = [] (int designPixels) { return juce::roundToInt ((float) designPixels * PanelGeometry::denseScale); };
        const juce::StringArray groups[] = {
            checkKnobStrip (images[ArtworkSet::knobStripFileName]),
            stored,
            checkPushSwitches (images["KnobOn.png"], images["KnobOff.png"]),
            checkToggle (images["OnKnob.png"], true),
            checkToggle (images["OffKnob.png"], false),
            checkFrontPanel (images["VardoRCFront.png"]),
            checkBezel (images["RahmenVardo.png"]),
            checkMenuIcons (images["Menu.png"], images["Menu_Down.png"]),
            checkLogo (images["Morvane_Logo_WHonGR_1200x371.png"]),
            checkDense ("VardoRCFront2x.png", images["VardoRCFront.png"], images["VardoRCFront2x.png"],
                        twice (PanelGeometry::panelWidth), twice (PanelGeometry::panelHeight)),
            checkDense ("Menu2x.png", images["Menu.png"], images["Menu2x.png"], twice (52), twice (52)),
            checkDense ("Menu_Down2x.png", images["Menu_Down.png"], images["Menu_Down2x.png"], twice (52), twice (52)),
        };

        // Each group counts once, as passed when empty and failed otherwise, however many messages
        // it holds.
        for (auto& group : groups)
        {
            failures.addArray (group);
            (group.isEmpty() ? passed : failed) += 1;
        }
    }

    for (auto& f : failures)
        std::cout << "FAIL " << f << std::endl;

    std::cout << passed << " passed, " << failed << " failed" << std::endl;
    // Returns the number of messages, not the number of failed groups.
    return failures.size();
}

int ArtworkChecker::checkDeterministic (const juce::File& workFolder)
{
    const auto first = workFolder.getChildFile ("first");
    const auto second = workFolder.getChildFile ("second");
    first.deleteRecursively();
    // Deleted first, so leftover files from an earlier run cannot make the two renderings look
    // equal.
    second.deleteRecursively();

    juce::String error;

    // The second rendering does not run when the first fails, and error holds the message of the
    // one that failed.
    if (! ArtworkSet::writeAll (first, false, error) || ! ArtworkSet::writeAll (second, false, error))
    {
        std::cout << "FAIL " << error << std::endl;
        return 1;
    }

    int failures = 0;
    // The compared set is every PNG plus the knob positions file and every stored picture.
    auto names = ArtworkSet::fileNames();
    names.add (ArtworkSet::knobPositionsFileName);
    for (auto& name : ArtworkSet::storedPictureNames())
        names.add (ArtworkSet::storedNameOf (name));

    for (auto& fileName : names)
    {
        juce::MemoryBlock a, b;
        first.getChildFile (fileName).loadFileAsData (a);
        second.getChildFile (fileName).loadFileAsData (b);

        // An empty or missing first file also fails, so two missing files do not pass as equal.
        if (a.getSize() == 0 || a != b)
        {
            std::cout << "FAIL " << fileName << ": two renderings differ (" << (int) a.getSize() << " and "
                      << (int) b.getSize() << " bytes)" << std::endl;
            ++failures;
        }
    }

    // Passed is the number of compared files minus those that differed.
    std::cout << names.size() - failures << " passed, " << failures << " failed" << std::endl;
    return failures;
}

} // namespace artwork
