#pragma once

#include "GainHistoryStrip.h"
#include "QELGenericEditor.h"
#include "VUMeterComponent.h"
#include "VardoImageManager.h"

#include <qel_vardo_meter_needle/qel_vardo_meter_needle.h>

namespace QEL
{
//==============================================================================
/** The Vardo's editor at its design size: the generic front panel plus the
    gain-reduction meter and needle. While no unit address is known the
    controls are dimmed and disabled; the menu stays usable so an address
    can be entered.

    The needle repaints only while its reading moves, at most LIMIT_FPS
    times a second. Under the panel, when shown, the strip with the unit's
    gain reduction over the last ten seconds (GainHistoryStrip); the
    editor's design height counts it.

    Threads: built, laid out and painted on the message thread. Settings-tree
    notifications arrive on the writer's thread: the meter reading goes
    straight to the needle's atomic, anything touching components is moved
    to the message thread through a weak reference. Owned by the scaling
    wrapper.
*/
class VardoEditor : public QELGenericEditor,
                    public juce::ValueTree::Listener
{
public:
    static constexpr int designWidth = 2465;
    static constexpr int designHeight = 450; // the front panel and the preset bar's row

    VardoEditor (QELDevice& device, VardoImageManager& imageManager, juce::AudioProcessorValueTreeState& valueTreeState,
                 GainHistory& gainHistory);
    ~VardoEditor() override;

    /** Shows or hides the gain-reduction strip under the panel; the scaling
        wrapper decides, from the setting, and resizes the window. */
    void setHistoryShown (bool shown);
    bool isHistoryShown() const noexcept { return historyShown; }

    /** The editor's height at its design size: the panel, and the strip when shown. */
    int getDesignHeightNow() const noexcept { return designHeight + (historyShown ? GainHistoryStrip::designHeight : 0); }

    GainHistoryStrip& getHistoryStrip() noexcept { return *historyStrip; }

    void resized() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    int numImagesForMeter() override { return 0; }
    bool hasVUMeter() override { return true; }
    bool hasVUNeedle() override { return true; }
    juce::Rectangle<float> getMeterPosition() override { return { 1746.0f, 28.0f, 288.0f, 298.0f }; }
    juce::Rectangle<float> getDMMeterPosition() override;
    juce::Rectangle<float> getNeedlePosition() override { return { 1797.0f, 89.0f, 188.0f, 96.0f }; }
    juce::Component* getVUMeterComponent() override { return vuMeter.get(); }
    juce::Component* getDMVUMeterComponent() override { return nullptr; }
    juce::Component* getVUMeterNeedleComponent() override { return needle.get(); }
    void setDeviceSpecificComponents() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** An address counts when it has anything but blanks (" " means no unit). */
    static bool isAddressPresent (const juce::String& address);

    VardoMeterNeedle& getNeedle() noexcept { return *needle; }
    VUMeterComponent& getVUMeter() noexcept { return *vuMeter; }

protected:
    int getPanelHeight() const override { return getHeight() - (historyShown ? GainHistoryStrip::designHeight : 0); }

private:
    void applyPresenceState();
    void applyFrameRateLimit();

    // Runs the call now on the message thread, else posts it there; dropped
    // if the editor has gone meanwhile.

    juce::AudioProcessorValueTreeState& parameterState;
    QELDevice& deviceProcessor;
    juce::Value mouseDragValue;
    std::unique_ptr<VUMeterComponent> vuMeter;
    std::unique_ptr<VardoMeterNeedle> needle;
    std::unique_ptr<GainHistoryStrip> historyStrip;
    bool historyShown = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VardoEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VardoEditor)
};
} // namespace QEL
