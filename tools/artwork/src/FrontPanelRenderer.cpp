/*
 * Paints the front panel image in layers: brushed metal written straight into the pixels, then the
 * rolled edges and the meter face, then, through the editor-to-panel transform, the knob scales,
 * switch legends, rack screws, maker's marks and power section. Later layers cover earlier ones,
 * and paintMetal writes every pixel, so it has to come first. All print is drawn twice, a pale
 * copy slightly lower and the ink over it, leaving a hairline of light below. Knob scale positions
 * map through PanelGeometry's first and last frame angles.
 */
#include "FrontPanelRenderer.h"

#include "FloatPlane.h"
#include "MeterFaceRenderer.h"
#include "Noise.h"
#include "PanelGeometry.h"
#include "Shade.h"
#include "ToggleSwitchRenderer.h"
#include "Typefaces.h"

namespace artwork
{

namespace
{
    const juce::Colour ink (0xff17181a);
    const juce::Colour inkHighlight = juce::Colours::white.withAlpha (0.5f);

    // These are radii in editor pixels from a knob centre. Ticks start at tickInner, major ticks
    // reach further than minor ones, numerals sit outside the ticks, and the legend sits
    // legendDrop below the centre.
    constexpr float tickInner = 64.5f;
    constexpr float tickMajor = 74.0f;
    constexpr float tickMinor = 69.0f;
    constexpr float numeralRadius = 84.0f;
    constexpr float legendDrop = 75.0f;

    /** Screen print on metal catches a hairline of light along its lower edge. */
    void drawPrinted (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Point<float> centre)
    {
        // The 600-wide box lets a legend centre on the point without wrapping; the height is 1.4
        // times the font height.
        const auto box = juce::Rectangle<float> (600.0f, font.getHeight() * 1.4f).withCentre (centre);
        g.setFont (font);
        g.setColour (inkHighlight);
        // The pale copy 0.9 lower goes first, so the ink covers all of it except a sliver along
        // the lower edge.
        g.drawText (text, box.translated (0.0f, 0.9f), juce::Justification::centred, false);
        g.setColour (ink);
        g.drawText (text, box, juce::Justification::centred, false);
    }

    void strokePrinted (juce::Graphics& g, const juce::Path& path, float width)
    {
        // Butt caps end each tick square at exactly its inner and outer radius.
        const juce::PathStrokeType stroke (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        g.setColour (inkHighlight);
        g.strokePath (path, stroke, juce::AffineTransform::translation (0.0f, 0.9f));
        g.setColour (ink);
        g.strokePath (path, stroke);
    }

    float knobAngleAt (float proportion)
    {
        // Proportion 0 gives the first frame angle and 1 the last, linear between them. The angle
        // is then converted into the editor's angle.
        const auto degrees = PanelGeometry::firstFrameDegrees
                             + proportion * (PanelGeometry::lastFrameDegrees - PanelGeometry::firstFrameDegrees);
        return PanelGeometry::editorAngleForStripAngle (juce::degreesToRadians (degrees));
    }

    juce::Point<float> polar (juce::Point<float> centre, float radius, float angle)
    {
        // Angle 0 points straight up and grows clockwise because y runs downwards: angle pi/2 puts
        // the point radius to the right of the centre.
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }
}

//==============================================================================
float FrontPanelRenderer::knobClearRadius()    { return tickInner - 1.5f; }
// This is half the switch size, the circle inscribed in the switch box. By contrast,
// knobClearRadius stops 1.5 short of the innermost tick.
float FrontPanelRenderer::switchClearRadius()  { return (float) PanelGeometry::switchSize * 0.5f; }

//==============================================================================
void FrontPanelRenderer::paintMetal (juce::Image& panel)
{
    const auto w = panel.getWidth();
    const auto h = panel.getHeight();
    const auto scale = PanelGeometry::scaleOf (panel);
    // Converts design pixels to image pixels, rounded. At scale 2, 400 becomes 800; below scale
    // 0.5, a length of 1 rounds to 0 and that blur is skipped.
    const auto scaled = [scale] (int designPixels) { return juce::roundToInt ((float) designPixels * scale); };

    // Brushing: white noise drawn out along the grain, long streaks over fine
    // ones. The noise runs on past both ends so the streaks do not pile up there.
    // Lengths are in design pixels, so the grain looks the same at any scale.
    const auto pad = scaled (400);
    // The noise planes are padded by pad on each side, so the blur's edge repetition falls outside
    // the visible range. The smooth patches need no padding.
    FloatPlane coarse (w + 2 * pad, h), fine (w + 2 * pad, h), patches (w, h);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w + 2 * pad; ++x)
        {
            // Each noise layer uses its own seed argument: 1u, 2u and 3u.
            coarse.at (x, y) = Noise::signedUnit (x, y, 1u);
            fine.at (x, y) = Noise::signedUnit (x, y, 2u);
        }

        for (int x = 0; x < w; ++x)
            patches.at (x, y) = Noise::smooth ((float) x / (300.0f * scale), (float) y / (40.0f * scale), 3u);
    }

    // Two 90-pixel horizontal passes draw coarse out into long streaks, while fine gets 5 across
    // and 1 down. Normalising both to unit deviation lets the weights 0.016 and 0.011 below set
    // their strength whatever the blur lengths.
    coarse.boxBlurHorizontal (scaled (90));
    coarse.boxBlurHorizontal (scaled (90));
    coarse.normalise();
    fine.boxBlurHorizontal (scaled (5));
    fine.boxBlurVertical (scaled (1));
    fine.normalise();

    // writeOnly suits this pass because every pixel is overwritten. The image is RGB, so each
    // pixel is read as a PixelRGB.
    juce::Image::BitmapData data (panel, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
    {
        const auto v = (float) y / (float) h;

        for (int x = 0; x < w; ++x)
        {
            const auto u = (float) x / (float) w;

            // Overhead light: brighter towards the top, a broad soft sheen across.
            const auto light = 0.045f * (0.5f - v) + 0.02f * std::cos ((u * 1.6f + 0.15f) * juce::MathConstants<float>::twoPi)
                               - 0.02f * (u - 0.5f) * (u - 0.5f) * 4.0f;
            // Noise is read at x + pad to skip the padding, and the 0.735 grey base carries all
            // the offsets.
            const auto lum = 0.735f + light + 0.016f * coarse.at (x + pad, y) + 0.011f * fine.at (x + pad, y)
                             + 0.008f * patches.at (x, y);

            // Red is scaled by 0.985 and green by 0.99 against blue's 1.0, giving the metal a
            // faint cool cast.
            Shade (lum * 0.985f, lum * 0.99f, lum * 1.0f)
                .writeTo (*reinterpret_cast<juce::PixelRGB*> (data.getPixelPointer (x, y)));
        }
    }
}

void FrontPanelRenderer::paintEdges (juce::Image& panel)
{
    // A rolled edge all round: light along the top, shade along the bottom.
    juce::Graphics g (panel);
    const auto scale = PanelGeometry::scaleOf (panel);
    // After this transform, drawing is in design units, panelWidth by panelHeight, whatever the
    // image scale.
    g.addTransform (juce::AffineTransform::scale (scale));
    const auto w = (float) PanelGeometry::panelWidth;
    const auto h = (float) PanelGeometry::panelHeight;

    g.setColour (juce::Colours::white.withAlpha (0.55f));
    // A 1.5-unit highlight along the top, with a 1-unit shaded line just under it.
    g.fillRect (0.0f, 0.0f, w, 1.5f);
    g.setColour (juce::Colours::black.withAlpha (0.12f));
    g.fillRect (0.0f, 1.5f, w, 1.0f);

    // The bottom 8 units fade down to 35% black, the left 4 units fade in from 25% white, and the
    // right 5 units fade to 30% black.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, h - 8.0f,
                                             juce::Colours::black.withAlpha (0.35f), 0.0f, h, false));
    g.fillRect (0.0f, h - 8.0f, w, 8.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.25f), 0.0f, 0.0f,
                                             juce::Colours::transparentWhite, 4.0f, 0.0f, false));
    g.fillRect (0.0f, 0.0f, 4.0f, h);
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, w - 5.0f, 0.0f,
                                             juce::Colours::black.withAlpha (0.3f), w, 0.0f, false));
    g.fillRect (w - 5.0f, 0.0f, 5.0f, h);
}

//==============================================================================
void FrontPanelRenderer::paintKnobScale (juce::Graphics& g, juce::Point<float> centre, const char* legend)
{
    juce::Path major, minor;

    // Draws 21 ticks at steps of 1/20, with the even ones (11 of them) major. The numerals 0 to 10
    // at steps of 1/10 therefore land on the major ticks.
    for (int i = 0; i <= 20; ++i)
    {
        const auto a = knobAngleAt ((float) i / 20.0f);
        const auto isMajor = i % 2 == 0;
        auto& path = isMajor ? major : minor;
        path.startNewSubPath (polar (centre, tickInner, a));
        path.lineTo (polar (centre, isMajor ? tickMajor : tickMinor, a));
    }

    strokePrinted (g, major, 2.2f);
    strokePrinted (g, minor, 1.3f);

    const auto numerals = Typefaces::legend (13.0f);

    for (int i = 0; i <= 10; ++i)
        drawPrinted (g, juce::String (i), numerals, polar (centre, numeralRadius, knobAngleAt ((float) i / 10.0f)));

    auto font = Typefaces::legend (15.5f);
    font.setExtraKerningFactor (0.12f);
    drawPrinted (g, legend, font, centre.translated (0.0f, legendDrop));
}

void FrontPanelRenderer::paintSwitchLegend (juce::Graphics& g, juce::Point<float> centre, const char* legend)
{
    auto font = Typefaces::legend (15.5f);
    font.setExtraKerningFactor (0.12f);
    drawPrinted (g, legend, font, centre.translated (0.0f, 55.0f));
}

void FrontPanelRenderer::paintRackScrew (juce::Graphics& g, juce::Point<float> c, float slotAngle)
{
    // Mounting slot, showing the dark rack rail behind.
    const auto slot = juce::Rectangle<float> (46.0f, 26.0f).withCentre (c);
    // A white copy one unit lower shows as a lit lower lip under the dark slot.
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.fillRoundedRectangle (slot.translated (0.0f, 1.0f), 13.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0b0b0c), 0.0f, slot.getY(),
                                             juce::Colour (0xff3a3b3e), 0.0f, slot.getBottom(), false));
    g.fillRoundedRectangle (slot, 13.0f);

    // Pan-head screw with a cup washer, shadow to the lower right.
    const auto head = juce::Rectangle<float> (24.0f, 24.0f).withCentre (c);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // The shadow is offset 1.5 right and 2.5 down and grown by 1 unit, to the lower right like the
    // other shadows.
    g.fillEllipse (head.translated (1.5f, 2.5f).expanded (1.0f));

    // A radial gradient centred near the upper left of the head runs from bright to dark at its
    // lower right corner, with a mid grey at 0.35.
    juce::ColourGradient metal (juce::Colour (0xfff4f4f2), head.getX() + 6.0f, head.getY() + 5.0f,
                                juce::Colour (0xff4c4e52), head.getRight(), head.getBottom(), true);
    metal.addColour (0.35, juce::Colour (0xffc4c6c8));
    g.setGradientFill (metal);
    g.fillEllipse (head);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.drawEllipse (head, 0.8f);

    // Cross recess: dark on the shaded side, a lit lip on the other.
    juce::Path cross;
    const auto arm = 6.0f;

    // Two arms, one at slotAngle and one a quarter turn on, each 12 units long through the centre.
    for (int i = 0; i < 2; ++i)
    {
        const auto a = slotAngle + (float) i * juce::MathConstants<float>::halfPi;
        cross.startNewSubPath (c.x - arm * std::cos (a), c.y - arm * std::sin (a));
        cross.lineTo (c.x + arm * std::cos (a), c.y + arm * std::sin (a));
    }

    g.setColour (juce::Colours::white.withAlpha (0.6f));
    // The pale copy is offset 0.6 right and 0.8 down, so after the dark stroke it shows as the lit
    // lip.
    g.strokePath (cross, juce::PathStrokeType (2.4f), juce::AffineTransform::translation (0.6f, 0.8f));
    g.setColour (juce::Colour (0xff26272a));
    g.strokePath (cross, juce::PathStrokeType (2.4f));
}

void FrontPanelRenderer::paintBrand (juce::Graphics& g)
{
    // Every element of the brand block is centred on this fixed design x, except the model name,
    // which sits 8 units right of it.
    constexpr float cx = 2222.0f;

    auto maker = Typefaces::brand (50.0f);
    maker.setExtraKerningFactor (0.02f);
    drawPrinted (g, "Morvane", maker, { cx, 108.0f });

    juce::Path rule;
    rule.startNewSubPath (cx - 125.0f, 143.0f);
    rule.lineTo (cx + 125.0f, 143.0f);
    strokePrinted (g, rule, 1.2f);

    auto model = Typefaces::legend (52.0f);
    model.setExtraKerningFactor (0.32f);
    drawPrinted (g, "VARDO", model, { cx + 8.0f, 184.0f });

    auto kind = Typefaces::legendLight (12.5f);
    kind.setExtraKerningFactor (0.2f);
    drawPrinted (g, juce::String (juce::CharPointer_UTF8 ("STEREO COMPRESSOR \xc2\xb7 EQUALISER")), kind, { cx, 223.0f });
}

void FrontPanelRenderer::paintPower (juce::Graphics& g, float scale)
{
    const auto sw = PanelGeometry::powerSwitchCentre();
    const auto lamp = PanelGeometry::pilotLampCentre();

    // The toggle is rendered at the panel's scale and drawn into a 104 by 104 design box. The
    // transform then maps it back to about its own pixel size.
    const auto toggle = ToggleSwitchRenderer::render (true, scale);
    g.drawImage (toggle, juce::Rectangle<float> (104.0f, 104.0f).withCentre (sw));

    auto small = Typefaces::legend (12.5f);
    small.setExtraKerningFactor (0.12f);
    drawPrinted (g, "ON", small, sw.translated (0.0f, -60.0f));
    drawPrinted (g, "OFF", small, sw.translated (0.0f, 60.0f));

    // Amber jewel pilot lamp in a chrome bezel.
    const auto bezel = juce::Rectangle<float> (44.0f, 44.0f).withCentre (lamp);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillEllipse (bezel.translated (1.5f, 2.5f).expanded (1.0f));
    juce::ColourGradient chrome (juce::Colour (0xfff6f6f4), bezel.getX() + 8.0f, bezel.getY() + 6.0f,
                                 juce::Colour (0xff3e4044), bezel.getRight(), bezel.getBottom(), true);
    chrome.addColour (0.45, juce::Colour (0xffa8aaad));
    g.setGradientFill (chrome);
    g.fillEllipse (bezel);

    const auto jewel = bezel.reduced (8.0f);
    // A radial glow from a pale point just up and left of the jewel's centre to deep orange at its
    // corner, with amber at 0.4.
    juce::ColourGradient glow (juce::Colour (0xfffff1c8), jewel.getCentreX() - 2.0f, jewel.getCentreY() - 2.0f,
                               juce::Colour (0xffb8400a), jewel.getRight(), jewel.getBottom(), true);
    glow.addColour (0.4, juce::Colour (0xffffb43c));
    g.setGradientFill (glow);
    g.fillEllipse (jewel);

    // Facets of the jewel catch the light as small glints.
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.fillEllipse (juce::Rectangle<float> (6.0f, 5.0f).withCentre (jewel.getCentre().translated (-5.0f, -5.5f)));
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawEllipse (jewel, 0.8f);

    drawPrinted (g, "POWER", small, lamp.translated (0.0f, 60.0f));
}

//==============================================================================
juce::Image FrontPanelRenderer::render (float scale)
{
    // The panel size is the design size times scale, rounded. The image is left uncleared because
    // paintMetal writes every pixel.
    juce::Image panel (juce::Image::RGB, juce::roundToInt ((float) PanelGeometry::panelWidth * scale),
                       juce::roundToInt ((float) PanelGeometry::panelHeight * scale), false);

    paintMetal (panel);
    paintEdges (panel);
    MeterFaceRenderer::paint (panel);

    juce::Graphics g (panel);
    // Everything after this line is drawn in editor coordinates and mapped onto panel pixels at
    // this scale.
    g.addTransform (PanelGeometry::editorToPanel (scale));

    for (auto& knob : PanelGeometry::knobs())
        paintKnobScale (g, PanelGeometry::knobCentre (knob), knob.legend);

    for (auto& sw : PanelGeometry::switches())
        paintSwitchLegend (g, PanelGeometry::switchCentre (sw), sw.legend);

    // Each screw's slot angle moves on by 0.9 radians from 0.35, so no two neighbouring screws
    // look alike.
    auto angle = 0.35f;

    for (auto& c : PanelGeometry::rackScrewCentres())
    {
        paintRackScrew (g, c, angle);
        angle += 0.9f;
    }

    paintBrand (g);
    paintPower (g, scale);

    return panel;
}

} // namespace artwork
