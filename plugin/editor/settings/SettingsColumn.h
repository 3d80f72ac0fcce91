#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The settings pages' layout: a centred column of equal boxes from the top.

    The boxes give up some height when the window is small, so the last one
    is never cut off.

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
                                   .withMinHeight (56.0f)
                                   .withFlex (0.0f, 1.0f, 80.0f)
                                   .withMargin (juce::FlexItem::Margin (10.0f, 0.0f, 0.0f, 10.0f)));

        // The same gap below the last box as above the first.
        box.performLayout (area.withTrimmedBottom (10));
    }
};
