#pragma once

#include "SharpPictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QEL
{
//==============================================================================
/** The front-panel photograph, stretched to the component. SharpPictures
    keeps it reduced to the size drawn, so a repaint (the needle's, over the
    panel) copies pixels and rescales nothing; a cache of the component's own
    would only be a second copy, filled and drawn on the first frame.

    It knows its pictures by their sizes: the first paint decodes the one it
    draws at the window's size, the design-size panel or the dense one,
    never both.

    Threads: message thread. Owned by the generic editor.
*/
class BackgroundImage : public juce::Component
{
public:
    BackgroundImage (SharpPictures::Source design, SharpPictures::Source dense);
    explicit BackgroundImage (juce::Image imageToShow);
    explicit BackgroundImage (juce::Image* imageToShow);
    ~BackgroundImage() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    SharpPictures::Source design, dense;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundImage)
};
} // namespace QEL
