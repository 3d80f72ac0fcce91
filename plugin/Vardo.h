#pragma once

#include "KnobBatchProcessor.h"
#include "QELDevice.h"

namespace QEL
{
//==============================================================================
/** The Vardo: the concrete device the plug-in entry point creates.

    Owns the unit's control table. Threads: constructed and destroyed on the
    message thread; parameterChanged may arrive on any thread, including the
    host's audio thread. Owned by the host through the plug-in wrapper.
*/
class Vardo : public QELDevice
{
public:
    static constexpr const char* deviceTagText = "VARDORC";

    Vardo();
    ~Vardo() override;

    //==============================================================================
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    const KnobParameters* getKnobParameters (int index) const override { return knobParameters[index]; }
    const ButtonParameters* getButtonParameters (int index) const override { return buttonParameters[index]; }
    int getNumKnobs() const override { return knobParameters.size(); }
    int getNumButtons() const override { return buttonParameters.size(); }
    int getNumMeterImages() const override { return 0; }

    void setDualMono (bool shouldBeDualMono) override { dualMono = shouldBeDualMono; }
    void setBypass (bool shouldBeBypassed) override { bypass = shouldBeBypassed; }

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    float getBrightness() const override;
    void setBrightness (float newBrightness) override;

    KnobBatchProcessor& getKnobBatchProcessor() noexcept { return *knobBatchProcessor; }

private:
    void buildControlTable();

    std::unique_ptr<KnobBatchProcessor> knobBatchProcessor;
    juce::String deviceTagCopy;
    juce::OwnedArray<KnobParameters> knobParameters;
    juce::OwnedArray<ButtonParameters> buttonParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vardo)
};
} // namespace QEL
