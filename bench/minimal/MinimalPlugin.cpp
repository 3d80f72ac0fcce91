#include <juce_audio_processors/juce_audio_processors.h>

// The smallest plug-in of the plug-in's shape: 9 knobs (0-255) and 4
// switches in a parameter state, stereo in and out, audio passed through,
// state saved as the parameters' XML. Nothing else happens in it, so what it
// costs to load is what the framework costs.
namespace
{
//==============================================================================
/** Created and destroyed by the framework's format wrapper, on the host's
    thread with the message thread locked; processBlock on the audio thread. */
class MinimalProcessor final : public juce::AudioProcessor
{
public:
    MinimalProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          parameters (*this, nullptr, "PARAMETERS", createLayout())
    {
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    // Inputs and outputs share their channels: leaving the block alone passes it through.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }

    void getStateInformation (juce::MemoryBlock& destData) override
    {
        if (auto xml = parameters.copyState().createXml())
            copyXmlToBinary (*xml, destData);
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        if (auto xml = getXmlFromBinary (data, sizeInBytes))
            if (xml->hasTagName (parameters.state.getType()))
                parameters.replaceState (juce::ValueTree::fromXml (*xml));
    }

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        const juce::NormalisableRange<float> knobRange (0.0f, 255.0f, 0.01f);
        for (int i = 0; i < 9; ++i)
            layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { juce::String (i), 1 },
                                                                     "Knob " + juce::String (i + 1),
                                                                     knobRange,
                                                                     0.0f));
        for (int i = 9; i < 13; ++i)
            layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { juce::String (i), 1 },
                                                                    "Switch " + juce::String (i - 8),
                                                                    false));
        return layout;
    }

    juce::AudioProcessorValueTreeState parameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinimalProcessor)
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MinimalProcessor();
}
