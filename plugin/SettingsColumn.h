#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The settings pages' layout: a centred column of equal boxes from the top.

    Threads: message thread, from the pages' resized(). Stateless: nobody owns it.
*/
struct SettingsColumn
{
    static void layOut (juce::Rectangle<int> area, const juce::Array<juce::Component*>& components)
    {
        juce::FlexBox box;
        box.flexDirection = juce::FlexBox::Direction::column;
        box.flexWrap = juce::FlexBox::Wrap::noWrap;
        box.alignContent = juce::FlexBox::AlignContent::stretch;
        box.alignItems = juce::FlexBox::AlignItems::center;
        box.justifyContent = juce::FlexBox::JustifyContent::flexStart;

        for (auto* component : components)
            if (component != nullptr)
                box.items.add (juce::FlexItem (*component)
                                   .withWidth (220.0f)
                                   .withHeight (80.0f)
                                   .withFlex (0.0f, 1.0f, 0.0f)
                                   .withMargin (juce::FlexItem::Margin (10.0f, 0.0f, 0.0f, 10.0f)));

        box.performLayout (area);
    }
};
