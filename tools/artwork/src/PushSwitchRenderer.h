#pragma once

#include "Shade.h"

namespace artwork
{

//==============================================================================
/** The unit's round push switch: an orange lens in a chrome bezel, lit or dark. */
class PushSwitchRenderer
{
public:
    static constexpr int imageSize = 236;

    static juce::Image render (bool lit);

private:
    struct Sample
    {
        Shade colour;
        float alpha;
    };

    static Sample shadeAt (float dx, float dy, bool lit);
};

} // namespace artwork
