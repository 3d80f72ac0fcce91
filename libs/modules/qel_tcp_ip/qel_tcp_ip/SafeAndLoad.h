#pragma once

namespace QEL
{
//==============================================================================
/** The small record handed to the HTTP client and the device finder: the
    settings tree and the device tag. Owned by the device processor; the tree
    reference is the parameter state's `state` member, so it follows a host
    restore that replaces the tree. Message thread. */
struct SafeAndLoad
{
    SafeAndLoad (juce::ValueTree& settingsTree, const juce::String& tag) : tree (settingsTree), deviceTag (tag) {}

    juce::ValueTree& tree;
    juce::String deviceTag;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SafeAndLoad)
};
} // namespace QEL
