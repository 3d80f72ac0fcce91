#include "RecallSheet.h"

namespace QEL
{
namespace
{
float rawValueOf (QELDevice& device, const juce::ParameterID& id)
{
    auto* p = device.getParameterState().getParameter (id.getParamID());
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}
} // namespace

juce::String RecallSheet::heading (QELDevice& device, const juce::Time& when)
{
    const auto& state = device.getSettingsTree();
    const auto serial = state[IDs::SERIAL].toString().trim();
    const auto preset = state[IDs::presetName].toString().trim();
    return "Vardo recall sheet - unit " + (serial.isNotEmpty() ? serial : juce::String ("(none met yet)")) + " - "
           + when.formatted ("%Y-%m-%d %H:%M") + (preset.isNotEmpty() ? " - preset " + preset : juce::String());
}

juce::String RecallSheet::text (QELDevice& device, const juce::Time& when)
{
    juce::String out = heading (device, when) + "\n\n";
    out << juce::String ("Control").paddedRight (' ', 12) << juce::String ("Panel").paddedRight (' ', 8) << "Raw\n";
    for (int i = 0; i < device.getNumKnobs(); ++i)
    {
        const auto* knob = device.getKnobParameters (i);
        const auto raw = rawValueOf (device, knob->parameterID);
        out << knob->name.paddedRight (' ', 12) << panelValue (raw).paddedRight (' ', 8) << juce::String (raw, 2) << "\n";
    }
    for (int i = 0; i < device.getNumButtons(); ++i)
    {
        const auto* button = device.getButtonParameters (i);
        const auto on = rawValueOf (device, button->parameterID) >= 0.5f;
        out << button->name.paddedRight (' ', 12) << juce::String (on ? "On" : "Off").paddedRight (' ', 8) << (on ? "1" : "0") << "\n";
    }
    return out;
}

juce::Image RecallSheet::picture (juce::Component& panel, juce::Rectangle<int> area, QELDevice& device, const juce::Time& when)
{
    const auto drawn = panel.createComponentSnapshot (area, true, 1.0f);
    const int captionHeight = juce::jmax (28, drawn.getHeight() / 12);
    juce::Image sheet (juce::Image::ARGB, drawn.getWidth(), drawn.getHeight() + captionHeight, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colours::white);
    g.drawImageAt (drawn, 0, 0);
    g.setColour (juce::Colours::black);
    g.setFont ((float) captionHeight * 0.6f);
    g.drawFittedText (heading (device, when), sheet.getBounds().removeFromBottom (captionHeight).reduced (12, 0),
                      juce::Justification::centredLeft, 1);
    return sheet;
}

juce::Result RecallSheet::write (const juce::File& base, juce::Component& panel, juce::Rectangle<int> area, QELDevice& device,
                                  const juce::Time& when)
{
    const auto png = base.withFileExtension ("png"), txt = base.withFileExtension ("txt");
    if (! base.getParentDirectory().createDirectory().wasOk())
        return juce::Result::fail ("The folder " + base.getParentDirectory().getFullPathName() + " cannot be made.");

    png.deleteFile();
    juce::FileOutputStream out (png);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture (panel, area, device, when), out))
        return juce::Result::fail ("The picture cannot be written to " + png.getFullPathName() + ".");
    out.flush();

    if (! txt.replaceWithText (text (device, when)))
        return juce::Result::fail ("The table cannot be written to " + txt.getFullPathName() + ".");
    return juce::Result::ok();
}
} // namespace QEL
