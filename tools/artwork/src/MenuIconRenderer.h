#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artwork
{

//==============================================================================
/** The menu button: three bars on a small graphite key, raised or pressed.
    The editor shows it squeezed to 52 x 37, so it is drawn for that shape.
*/
class MenuIconRenderer
{
public:
    static constexpr int imageSize = 52;
    static constexpr float shownHeight = 37.0f;

    /** At scale 2 the picture is twice imageSize across, the same drawing. */
    static juce::Image render (bool pressed, float scale = 1.0f);
};

} // namespace artwork
