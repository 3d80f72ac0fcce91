#pragma once

#include <gtest/gtest.h>

#include "SimUnits.h"
#include "TestEnvironment.h"
#include "Vardo.h"

namespace vardo::test
{
/** Waits, pumping the message thread, until the device link has done all
    that was asked of it and its changes are in the tree. */
inline bool waitForLink (QEL::Vardo& device, int timeoutMs = 8000)
{
    return waitFor ([&device] { return ! device.getDeviceLink()->isBusy(); }, timeoutMs);
}

/** Control `id`'s value as the host sees it, on the unit's scale (any format's ids). */
inline float valueIn (QEL::Vardo& device, int id)
{
    auto* p = device.getParameterState().getParameter (device.parameterIdOf (id));
    return p->convertFrom0to1 (p->getValue());
}

/** Sets control `id` as host automation does, on the unit's scale. */
inline void setIn (QEL::Vardo& device, int id, float value)
{
    auto* p = device.getParameterState().getParameter (device.parameterIdOf (id));
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

//==============================================================================
/** A whole device in a fresh home folder, with helpers to wait on the
    message thread. */
class DeviceFixture : public ::testing::Test
{
protected:

    juce::ValueTree& tree() { return device->getSettingsTree(); }
    bool settle (int timeoutMs = 8000) { return waitForLink (*device, timeoutMs); }
    juce::RangedAudioParameter* parameter (const juce::String& id) { return device->getParameterState().getParameter (id); }
    float valueOf (const juce::String& id)
    {
        auto* p = parameter (id);
        return p->convertFrom0to1 (p->getValue());
    }


    juce::File home = useFreshHome(); // before the device: it derives its folders from HOME
    std::unique_ptr<QEL::Vardo> device = std::make_unique<QEL::Vardo>();
};
} // namespace vardo::test
