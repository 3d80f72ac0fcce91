/*
 * Describes the Vardo unit as data: two constant tables give each knob and switch its control
 * number, name and front-panel position, and buildControlTable turns them into the records the
 * base class reads. The constructor builds those records before initializeAPVTS because the
 * parameter layout is made from them, then sets the brightness and device name in the settings
 * tree. Brightness is kept as a double property of the parameter tree's state.
 */
#include "Vardo.h"

namespace QEL
{
namespace
{
    // One table row: the unit's control number as text, the display name, and the top-left corner
    // in panel pixels; the size comes from the constants below.
    struct KnobRow
    {
        const char* id;
        const char* name;
        int x, y;
    };

    struct SwitchRow
    {
        const char* id;
        const char* name;
        int x, y;
    };

    // Host order: the knobs, then the switches. IDs are the unit's own control numbers.
    constexpr KnobRow knobTable[] = {
        { "1", "Low Boost", 363, 71 },  { "3", "Low Freq", 647, 71 },  { "5", "High Freq", 925, 71 },
        { "7", "Hi Boost", 1205, 71 },  { "9", "Output", 1485, 71 },   { "2", "Threshold", 503, 251 },
        { "4", "Attack", 787, 251 },    { "6", "Release", 1067, 251 }, { "8", "Ratio", 1348, 251 },
    };

    constexpr SwitchRow switchTable[] = {
        { "0", "Bypass", 215, 126 },
        { "10", "60 Hz", 215, 300 },
        { "11", "120 Hz", 316, 300 },
        { "12", "Routing", 1644, 300 },
    };

    // Every knob gets the same 194 by 179 box and every switch an 80-pixel square, so Low Boost,
    // for example, spans x 363 to 557.
    constexpr int knobWidth = 194, knobHeight = 179;
    constexpr int switchSize = 80;
} // namespace

//==============================================================================
Vardo::Vardo()
    : QELDevice (deviceTagText)
{
    knobBatchProcessor = std::make_unique<KnobBatchProcessor>();
    deviceTagCopy = deviceTagText;

    buildControlTable();
    initializeAPVTS();

    auto& state = getSettingsTree();
    // Brightness starts at 0.5, and DEVICE_NAME is written again with the tag, over what
    // initializeAPVTS stored.
    state.setProperty (IDs::BRIGHTNESS_SCREEN_AND_LED, 0.5, nullptr);
    state.setProperty (IDs::DEVICE_NAME, deviceTagCopy, nullptr);
}

Vardo::~Vardo() = default;

void Vardo::buildControlTable()
{
    // Each knob runs from 0 to 255 with default 0 and uses version 1 of its ID; the order of the
    // records becomes the host's order.
    for (const auto& row : knobTable)
        knobParameters.add (new KnobParameters { juce::ParameterID { row.id, 1 },
                                                 row.name,
                                                 0.0f,
                                                 255.0f,
                                                 0.0f,
                                                 { row.x, row.y, knobWidth, knobHeight } });

    for (const auto& row : switchTable)
        buttonParameters.add (new ButtonParameters { juce::ParameterID { row.id, 1 },
                                                     row.name,
                                                     false,
                                                     { row.x, row.y, switchSize, switchSize } });
}

//==============================================================================
juce::AudioProcessorEditor* Vardo::createEditor()
{
    // Placeholder until the front-panel editor exists: the framework's generic
    // editor shows every parameter.
    return new juce::GenericAudioProcessorEditor (*this);
}

void Vardo::parameterChanged (const juce::String&, float)
{
    // Knob commands to the unit are sent by the batch sender, which the
    // network link brings; until then a change stays in the plug-in.
}

float Vardo::getBrightness() const
{
    // A missing property reads as 0.
    return static_cast<float> (static_cast<double> (parameterState->state[IDs::BRIGHTNESS_SCREEN_AND_LED]));
}

void Vardo::setBrightness (float newBrightness)
{
    parameterState->state.setProperty (IDs::BRIGHTNESS_SCREEN_AND_LED, static_cast<double> (newBrightness), nullptr);
}
} // namespace QEL
