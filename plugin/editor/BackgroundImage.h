#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QEL
{
//==============================================================================
/** The front-panel photograph, stretched to the component and kept in a
    cached image so the big picture is not rescaled on every repaint.

    Threads: message thread. Owned by the generic editor.
*/
class BackgroundImage : public juce::Component
{
public:
    explicit BackgroundImage (juce::Image imageToShow, std::function<juce::Image()> denseImage = {});
    explicit BackgroundImage (juce::Image* imageToShow);
    ~BackgroundImage() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    juce::Image image;
    std::function<juce::Image()> dense;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundImage)
};
} // namespace QEL
