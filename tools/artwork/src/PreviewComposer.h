#pragma once

#include "ArtworkSet.h"

namespace artwork
{

//==============================================================================
/** Puts the pictures together as the editor will, at its 2465 x 450 design
    size: panel squeezed below the preset bar, knobs, switches, bezel, needle
    and menu button at their places. For judging the artwork by eye.
*/
class PreviewComposer
{
public:
    static juce::Image compose (const juce::Array<ArtworkSet::Picture>&, float meterReading);

private:
    static void paintNeedle (juce::Graphics&, float meterReading);
};

} // namespace artwork
