#pragma once

#include <gtest/gtest.h>

#include "SimUnits.h"
#include "TestEnvironment.h"
#include "Vardo.h"

namespace vardo::test
{
//==============================================================================
/** A whole device in a fresh home folder, with helpers to wait on the
    message thread. */
class DeviceFixture : public ::testing::Test
{
protected:

    juce::ValueTree& tree() { return device->getSettingsTree(); }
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
