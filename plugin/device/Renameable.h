#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/** A host parameter whose display name can be replaced after creation.

    setName is called on the message thread; hosts may ask for the name from
    any thread, so the text is swapped under a short spin lock and readers see
    either the old or the new name, never a torn one.
*/
template <typename ParameterType>
class Renameable : public ParameterType
{
public:
    using ParameterType::ParameterType;

    ~Renameable() override = default;

    juce::String getName (int maximumStringLength) const override
    {
        if (maximumStringLength <= 0)
            return {};

        const juce::SpinLock::ScopedLockType lock (nameLock);
        return name.substring (0, maximumStringLength);
    }

    void setName (const juce::String& newName)
    {
        const juce::SpinLock::ScopedLockType lock (nameLock);
        name = newName;
    }

private:
    juce::String name;
    mutable juce::SpinLock nameLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Renameable)
};
