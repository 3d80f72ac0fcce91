/*
 * Integration tests for how a QEL::Vardo instance saves and restores host state: the chunk layout,
 * full round trips into a fresh instance, restores when the bound unit does not answer, malformed
 * chunks, root-tag letter case, the per-user device settings file, and a save racing a restore on
 * another thread. The fixture's device, tree() and parameter() drive the instance under test.
 * Round trips load the saved bytes into a new QEL::Vardo and compare its copied parameter state
 * with the original's. Tests that need a unit start the simulator and wait with waitForLink before
 * comparing.
 */
#include "DeviceFixture.h"

#include <thread>

using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
class HostStateTest : public DeviceFixture
{
protected:
    // Returns exactly what a host would receive from a save, so tests can inspect or replay the
    // bytes.
    juce::MemoryBlock chunkOf (QEL::Vardo& d)
    {
        juce::MemoryBlock chunk;
        d.getStateInformation (chunk);
        return chunk;
    }

    // Compares trees as XML text, dropping the listed properties from a copy first so the caller's
    // tree is left unchanged.
    static juce::String treeText (const juce::ValueTree& t, std::initializer_list<juce::Identifier> without)
    {
        auto copy = t.createCopy();
        for (const auto& id : without)
            copy.removeProperty (id, nullptr);
        return copy.toXmlString();
    }
};
} // namespace

TEST_F (HostStateTest, ChunkIsTheFrameworksXmlBlockOnOneLine)
{
    const auto chunk = chunkOf (*device);
    const auto* bytes = static_cast<const char*> (chunk.getData());
    // Layout checked below: 4 magic bytes, a 4-byte little-endian length, the XML text, then one
    // terminating zero. The header and terminator are 9 bytes, so a 9-byte chunk would hold no
    // text at all.
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length field counts only the text, so a 300-byte chunk must store 291 here.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    // The text starts at offset 8, right after the magic and the length, and is read up to the
    // trailing zero.
    const juce::String text (bytes + 8);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VARDORC "));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
}

TEST_F (HostStateTest, ASavedChunkReproducesEverythingInAFreshInstance)
{
    SimUnits sim;
    ASSERT_TRUE (sim.start ({ "--unit", "127.0.0.2,0123456789", "--rate", "0" })) << sim.error();
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.2", nullptr);

    // Parameters "0" to "12" are set alternately to 0 and 1. Parameter "7" is then overwritten
    // with 123.45 in plain units, which convertTo0to1 maps back into the normalised range.
    for (int i = 0; i < 13; ++i)
        parameter (juce::String (i))->setValueNotifyingHost ((float) (i % 2));
    parameter ("7")->setValueNotifyingHost (parameter ("7")->convertTo0to1 (123.45f));
    device->setBrightness (3.5f);
    tree().setProperty (IDs::presetName, "Mix Bus", nullptr);
    tree().setProperty (IDs::LIMIT_FPS, 33.0, nullptr);
    juce::ValueTree entry (IDs::DEVICE_IP);
    entry.setProperty (IDs::DEVICE_IP, "127.0.0.2", nullptr);
    entry.setProperty (IDs::SERIAL, "0123456789", nullptr);
    tree().getChildWithName (IDs::DEVICE_IP_LIST).appendChild (entry, nullptr);

    const auto chunk = chunkOf (*device);
    // Snapshot taken after the save, so it matches what the chunk holds.
    const auto saved = device->getParameterState().copyState();

    QEL::Vardo fresh;
    fresh.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The restore only counts as finished once the fresh instance has linked to the simulated
    // unit.
    ASSERT_TRUE (waitForLink (fresh));
    auto restored = fresh.getParameterState().copyState();

    // A state saved without A/B gains it on restore, both settings equal to it.
    ASSERT_FALSE (saved.getChildWithName (IDs::AB_COMPARE).isValid());
    const auto ab = restored.getChildWithName (IDs::AB_COMPARE);
    ASSERT_TRUE (ab.isValid());
    EXPECT_EQ (ab["active"].toString(), "A");
    EXPECT_NEAR ((double) ab["c7"], 123.45, 1.0e-3);
    // Both settings of the A/B pair must be equal right after the restore.
    EXPECT_EQ (fresh.getEditSession().getSetting (true), fresh.getEditSession().getSetting (false));
    // The A/B child is removed so the remaining tree can be compared with the saved one, which
    // never had it.
    restored.removeChild (ab, nullptr);

    // The unit answered: only the sync flag and the binding it learnt may
    // differ (a restore is a recall, so it takes nothing over from the unit).
    const std::initializer_list<juce::Identifier> binding { IDs::PLUGIN_INIT, IDs::SERIAL, IDs::LAST_DEVICE_IP, IDs::WAITING_FOR_UNIT, IDs::DEVICE_PORT };
    EXPECT_EQ (treeText (restored, binding), treeText (saved, binding));
    EXPECT_EQ (restored[IDs::SERIAL].toString(), "0123456789") << "the serial that answered is learnt";
    EXPECT_FALSE ((bool) restored[IDs::PLUGIN_INIT]);
    EXPECT_NEAR (fresh.getParameterState().getRawParameterValue ("7")->load(), 123.45f, 1.0e-3f);
    EXPECT_EQ (restored[IDs::presetName].toString(), "Mix Bus");
    EXPECT_EQ (restored.getChildWithName (IDs::DEVICE_IP_LIST).getNumChildren(), 1);
}

TEST_F (HostStateTest, RestoreWithTheUnitAbsentKeepsItsBindingAndWaits)
{
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.2", nullptr); // nothing listens there
    tree().setProperty (IDs::DEVICE_PORT, 9000, nullptr);
    juce::ValueTree entry (IDs::DEVICE_IP);
    entry.setProperty (IDs::DEVICE_IP, "127.0.0.2", nullptr);
    tree().getChildWithName (IDs::DEVICE_IP_LIST).appendChild (entry, nullptr);
    const auto chunk = chunkOf (*device);

    QEL::Vardo fresh;
    std::vector<juce::String> order;
    // Logs every property name changed on the settings tree, in order, so the test can check the
    // order of DEVICE_IP and DEVICE_PORT after the restore.
    struct Recorder : juce::ValueTree::Listener
    {
        explicit Recorder (std::vector<juce::String>& o) : log (o) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { log.push_back (id.toString()); }
        std::vector<juce::String>& log;
    } recorder (order);
    fresh.getSettingsTree().addListener (&recorder);

    fresh.setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE (waitForLink (fresh));

    // While no unit answers, the live address reads as a single space and the port as 0. The saved
    // address moves to LAST_DEVICE_IP.
    EXPECT_EQ (fresh.getSettingsTree()[IDs::DEVICE_IP].toString(), " ") << "nothing is sent before the unit answers";
    EXPECT_EQ ((int) fresh.getSettingsTree()[IDs::DEVICE_PORT], 0);
    EXPECT_EQ (fresh.getSettingsTree()[IDs::LAST_DEVICE_IP].toString(), "127.0.0.2") << "where the unit was is kept";
    EXPECT_EQ ((int) fresh.getSettingsTree()[IDs::WAITING_FOR_UNIT], 1);
    // A save made while the instance is still waiting must still write the address from the
    // restored chunk, not the blank live value.
    auto saved = QELDevice::decodeChunk (chunkOf (fresh).getData(), (int) chunkOf (fresh).getSize());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute (IDs::DEVICE_IP.toString()), "127.0.0.2") << "the next save lost the binding";
    EXPECT_EQ (fresh.getSettingsTree().getChildWithName (IDs::DEVICE_IP_LIST).getNumChildren(), 1) << "the list stays";
    const auto ip = std::find (order.begin(), order.end(), "DEVICE_IP");
    const auto port = std::find (order.begin(), order.end(), "DEVICE_PORT");
    // The address changes before the port; anything that watches both sees them in that order.
    EXPECT_TRUE (ip != order.end() && port != order.end() && ip < port) << "DEVICE_IP first, then DEVICE_PORT";
    fresh.getSettingsTree().removeListener (&recorder);
}

TEST_F (HostStateTest, BadChunksChangeNothingAndCrashNothing)
{
    parameter ("1")->setValueNotifyingHost (0.25f);
    device->setBrightness (2.0f);
    auto good = chunkOf (*device);

    // Every restore ends with the unit check; with no unit it forgets the
    // address, and whoever follows DEVICE_IP reacts. That is the baseline.
    device->setStateInformation (nullptr, 0);
    ASSERT_TRUE (settle());
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), " ") << "the unit is checked even when nothing was taken";
    const auto before = treeText (device->getParameterState().copyState(), {});

    // Takes the good chunk's XML and renames its root tag, so the result is well-formed but
    // belongs to another device.
    auto foreign = juce::String (static_cast<const char*> (good.getData()) + 8).replace ("VARDORC", "OTHERDEV");
    juce::MemoryBlock foreignChunk;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (foreign), foreignChunk);

    auto truncated = good;
    truncated.setSize (good.getSize() / 2);
    auto zeroLength = good;
    // The second 32-bit word is the length field; zeroing it keeps the magic valid but declares no
    // text.
    static_cast<juce::uint32*> (zeroLength.getData())[1] = 0;
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock random (4096);
    // A fixed seed gives the same random bytes on every run, so a failure can be reproduced.
    juce::Random r (9);
    r.fillBitsRandomly (random.getData(), random.getSize());

    // Each malformed case must leave the parameter state byte-for-byte equal to the baseline. "8
    // bytes" is a header with no text, and "empty" is a zero-size block.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "foreign device", foreignChunk }, { "truncated", truncated },         { "zero length", zeroLength },
        { "wrong magic", wrongMagic },       { "random bytes", random },          { "8 bytes", juce::MemoryBlock (good.getData(), 8) },
        { "empty", juce::MemoryBlock() },
    };

    for (const auto& [label, chunk] : cases)
    {
        device->setStateInformation (chunk.getData(), (int) chunk.getSize());
        ASSERT_TRUE (settle());
        EXPECT_EQ (treeText (device->getParameterState().copyState(), {}), before) << label;
    }
}

TEST_F (HostStateTest, ARootTagInOtherLetterCaseIsAccepted)
{
    parameter ("1")->setValueNotifyingHost (0.75f);
    auto xml = device->getParameterState().copyState().createXml();
    // Only the root tag's letter case differs from what a normal save writes.
    xml->setTagName ("vardorc");
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);

    QEL::Vardo fresh;
    fresh.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The value must arrive without waiting for any unit, right after setStateInformation returns.
    EXPECT_NEAR (fresh.getParameterState().getParameter ("1")->getValue(), 0.75f, 1.0e-4f);
}

TEST_F (HostStateTest, DeviceSettingsFileFollowsTheAddressList)
{
    const auto file = home.getChildFile (".config/Morvane/VARDORC/device_settings.xml");
    // Saving a chunk is what writes the settings file; with an empty address list it holds a bare
    // root.
    chunkOf (*device);
    ASSERT_TRUE (file.existsAsFile()) << "the folder is created on the first save";
    EXPECT_EQ (juce::parseXML (file)->getNumAttributes(), 0);
    EXPECT_EQ (juce::parseXML (file)->getNumChildElements(), 0);

    juce::ValueTree entry (IDs::DEVICE_IP);
    entry.setProperty (IDs::DEVICE_IP, "192.0.2.5", nullptr);
    entry.setProperty (IDs::SERIAL, "0000000005", nullptr);
    tree().getChildWithName (IDs::DEVICE_IP_LIST).appendChild (entry, nullptr);
    // The file is expected to follow the list and the serial after the next save, in attribute
    // order DEVICE_IP and then SERIAL.
    tree().setProperty (IDs::SERIAL, "0000000005", nullptr);
    chunkOf (*device);

    const auto xml = juce::parseXML (file);
    EXPECT_EQ (xml->getTagName(), "QELState");
    EXPECT_EQ (xml->getAttributeName (0), "DEVICE_IP");
    EXPECT_EQ (xml->getAttributeValue (1), "0000000005");
    EXPECT_EQ (xml->getChildByName ("DEVICE_IP_LIST")->getNumChildElements(), 1);
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
}

// A copy of the tree the message thread queued before a restore arrived on a
// host thread must not replace the restored one: a save in between would mix
// the new parameters with the old unit.
TEST_F (HostStateTest, ASaveRightAfterAHostThreadRestoreHasTheRestoredUnit)
{
    tree().setProperty (IDs::SERIAL, "1111111111", nullptr);
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.9", nullptr);
    // Flushes queued messages so the chunk below already carries serial 1111111111 and address
    // 127.0.0.9.
    ASSERT_TRUE (handlePendingMessages());
    auto chunk = chunkOf (*device);
    auto xml = QELDevice::decodeChunk (chunk.getData(), (int) chunk.getSize());
    // The restore chunk differs from the live state only in unit identity, so the save can show
    // which unit it used.
    xml->setAttribute (IDs::SERIAL.toString(), "2222222222");
    xml->setAttribute (IDs::DEVICE_IP.toString(), "127.0.0.8");
    juce::MemoryBlock restored;
    juce::AudioProcessor::copyXmlToBinary (*xml, restored);

    // The message thread changes the tree (its copy for hosts is queued), then
    // a host restores on its own thread and saves before the restore is installed.
    tree().setProperty (IDs::BRIGHTNESS_SCREEN_AND_LED, 0.75, nullptr);
    juce::String savedSerial, savedAddress;
    juce::MessageManager::callAsync ([&]
                                     {
                                         std::thread host ([&]
                                                           {
                                                               juce::MemoryBlock out;
                                                               device->getStateInformation (out);
                                                               auto saved = QELDevice::decodeChunk (out.getData(), (int) out.getSize());
                                                               savedSerial = saved->getStringAttribute (IDs::SERIAL.toString());
                                                               savedAddress = saved->getStringAttribute (IDs::DEVICE_IP.toString());
                                                           });
                                         host.join();
                                     });
    // The restore runs on a non-message thread and is joined, so it completes before any queued
    // message runs.
    std::thread ([&] { device->setStateInformation (restored.getData(), (int) restored.getSize()); }).join();
    ASSERT_TRUE (handlePendingMessages());

    EXPECT_EQ (savedSerial, "2222222222");
    EXPECT_EQ (savedAddress, "127.0.0.8");
}
