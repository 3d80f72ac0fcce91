#include "DeviceFixture.h"

#include <set>
#include <thread>

// An LV2 instance names its parameters with a prefix (LV2 puts the id in a
// URI, where a leading digit is replaced); everything it stores or sends
// still uses the unit's plain control numbers.
using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
std::unique_ptr<QEL::Vardo> makeInstanceFor (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto instance = std::make_unique<QEL::Vardo>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return instance;
}

class Lv2Instance : public DeviceFixture
{
protected:
    std::unique_ptr<QEL::Vardo> lv2 = makeInstanceFor (juce::AudioProcessor::wrapperType_LV2);
};
} // namespace

TEST_F (Lv2Instance, ThirteenParametersThatSurviveTheUriRulesAndNoHostBypass)
{
    std::set<juce::String> seen;
    const auto& plain = device->getParameters();
    const auto& params = lv2->getParameters();
    ASSERT_EQ (params.size(), 13);
    for (int i = 0; i < params.size(); ++i)
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->paramID;
        EXPECT_TRUE (juce::CharacterFunctions::isLetter (id[0])) << id << ": a leading digit becomes '_' in a URI";
        EXPECT_TRUE (id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")) << id;
        seen.insert (id);
        EXPECT_EQ (params[i]->getName (64), plain[i]->getName (64));
    }
    EXPECT_EQ (seen.size(), 13u);

    // The host's enable switch must not drive the unit's Bypass.
    EXPECT_EQ (lv2->getBypassParameter(), nullptr);
    EXPECT_NE (device->getBypassParameter(), nullptr);
}

TEST_F (Lv2Instance, ChunksAndPresetsAreTheSameInEveryFormat)
{
    for (int control = 1; control <= 9; ++control)
        setIn (*lv2, control, 20.0f * (float) control + 0.25f);
    setIn (*lv2, 11, 1.0f);

    juce::MemoryBlock fromLv2;
    lv2->getStateInformation (fromLv2);
    const auto xml = QELDevice::decodeChunk (fromLv2.getData(), (int) fromLv2.getSize());
    ASSERT_NE (xml, nullptr);
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        EXPECT_TRUE (param->getStringAttribute ("id").containsOnly ("0123456789")) << param->getStringAttribute ("id");

    // An LV2 chunk into another format, and back.
    device->setStateInformation (fromLv2.getData(), (int) fromLv2.getSize());
    ASSERT_TRUE (settle());
    for (int control = 1; control <= 9; ++control)
        EXPECT_FLOAT_EQ (valueIn (*device, control), 20.0f * (float) control + 0.25f) << control;
    EXPECT_FLOAT_EQ (valueIn (*device, 11), 1.0f);

    setIn (*device, 5, 5.5f);
    juce::MemoryBlock fromPlain;
    device->getStateInformation (fromPlain);
    lv2->setStateInformation (fromPlain.getData(), (int) fromPlain.getSize());
    ASSERT_TRUE (waitForLink (*lv2));
    EXPECT_FLOAT_EQ (valueIn (*lv2, 5), 5.5f);
    EXPECT_FLOAT_EQ (valueIn (*lv2, 9), 180.25f);

    // Presets are files the formats share.
    lv2->getPresetManager()->storePreset ("From LV2");
    setIn (*device, 9, 0.0f);
    device->getPresetManager()->loadPreset ("From LV2");
    EXPECT_FLOAT_EQ (valueIn (*device, 9), 180.25f);
    EXPECT_FLOAT_EQ (valueIn (*device, 5), 5.5f);

    setIn (*device, 2, 77.0f);
    device->getPresetManager()->storePreset ("From VST");
    lv2->getPresetManager()->loadPreset ("From VST");
    EXPECT_FLOAT_EQ (valueIn (*lv2, 2), 77.0f);
}

TEST_F (Lv2Instance, TakesTheUnitOverAndSendsItThePlainControlNumbers)
{
    device.reset(); // one listener on the unit's port
    SimUnits sim;
    ASSERT_TRUE (sim.start ({ "--unit", "127.0.0.2,0123456789", "--stream-port", "9123", "--rate", "50" })) << sim.error();
    ASSERT_TRUE (sim.control.setControl ("", 3, 128.0));

    lv2->getSettingsTree().setProperty (IDs::DEVICE_IP, "127.0.0.2", nullptr);
    ASSERT_TRUE (waitForLink (*lv2));
    ASSERT_TRUE (waitFor ([&] { return ! (bool) lv2->getSettingsTree()[IDs::PLUGIN_INIT]; }, 8000)) << "no feedback arrived";
    EXPECT_FLOAT_EQ (valueIn (*lv2, 3), 128.0f);

    ASSERT_TRUE (sim.control.setControl ("", 4, 44.0, true));
    EXPECT_TRUE (waitFor ([&] {
        const auto flag = lv2->getSettingsTree().getChildWithProperty ("id", lv2->parameterIdOf (4)).getChildWithName (IDs::MANUAL_OVERRIDE);
        return flag.isValid() && (bool) flag[IDs::MANUAL_OVERRIDE];
    })) << "the override LED of the hand-turned control";

    ASSERT_TRUE (sim.control.clearKnobCommands (""));
    setIn (*lv2, 7, 99.0f);
    EXPECT_TRUE (waitFor ([&] {
        for (const auto& command : sim.control.knobCommands (""))
            for (const auto& [id, value] : command.pairs)
                if (id == "7" && value == juce::String (99.0f).toStdString())
                    return true;
        return false;
    })) << "the host's change never reached the unit as control 7";
}

// The LV2 wrapper destroys an instance on a host thread while the message
// thread runs: nothing of the instance (its parameter state's timer among
// them) may run while it goes. ThreadSanitizer runs of this test find a race.
TEST_F (Lv2Instance, DestroyedOnAHostThreadWhileTheMessageThreadRuns)
{
    for (int round = 0; round < 5; ++round)
    {
        auto instance = makeInstanceFor (juce::AudioProcessor::wrapperType_LV2);
        setIn (*instance, 3, 50.0f + (float) round);
        std::atomic<bool> gone { false };
        std::thread host ([&]
                          {
                              instance.reset();
                              gone = true;
                          });
        EXPECT_TRUE (waitFor ([&] { return gone.load(); }, 8000)) << "destruction on the host thread never ended";
        host.join();
    }
}
