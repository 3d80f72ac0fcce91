/*
 * Tests the preset manager of the device that DeviceFixture builds. Storing writes the settings
 * tree as an XML .fxb file in one fixed folder under the test home, loading reads such a file back
 * into the tree, and removing deletes it. Each test works through presets(), changes parameters
 * and the settings tree directly, then checks the files on disk and the tree. Across the tests, a
 * preset carries parameter and preset data only: the device's address, known-unit list, port,
 * serial, wrong-serial alert and settings folder are neither stored nor replaced by a load. Names
 * that would leave the folder, and files that are broken, foreign or not files, change nothing.
 */
#include "DeviceFixture.h"

using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
// Shorthands for the manager, its folder and known-unit entries, built on the device, tree() and
// home that DeviceFixture provides.
class PresetManagerTest : public DeviceFixture
{
protected:
    Service::PresetManager& presets() { return *device->getPresetManager(); }
    // The exact folder under the fixture's home where presets must land; the first test checks
    // that the manager reports this path and created it.
    juce::File folder() const { return home.getChildFile ("Documents/Morvanelle/VARDORC"); }

    // Appends to the DEVICE_IP_LIST child the tree already has; the entry is a DEVICE_IP node with
    // a DEVICE_IP property, the same shape a preset file carries.
    void addKnownUnit (const juce::String& address)
    {
        juce::ValueTree entry (IDs::DEVICE_IP);
        entry.setProperty (IDs::DEVICE_IP, address, nullptr);
        tree().getChildWithName (IDs::DEVICE_IP_LIST).appendChild (entry, nullptr);
    }
};
} // namespace

// An address, a known unit and a parameter are all set before the store, so the file can show what
// was left out: no DEVICE_IP attribute and no DEVICE_IP_LIST child.
TEST_F (PresetManagerTest, StoreWritesTheTreeWithoutAddressOrUnitList)
{
    EXPECT_EQ (presets().getFolder(), folder());
    EXPECT_TRUE (folder().isDirectory());

    tree().setProperty (IDs::DEVICE_IP, "192.0.2.9", nullptr);
    addKnownUnit ("192.0.2.9");
    // convertTo0to1 turns the control's plain value 100 into the normalised value that
    // setValueNotifyingHost expects.
    parameter ("2")->setValueNotifyingHost (parameter ("2")->convertTo0to1 (100.0f));

    presets().storePreset ("Vocal");

    const auto file = folder().getChildFile ("Vocal.fxb");
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::parseXML (file);
    EXPECT_EQ (xml->getTagName(), "VARDORC");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Vocal");
    EXPECT_FALSE (xml->hasAttribute ("DEVICE_IP"));
    EXPECT_EQ (xml->getChildByName ("DEVICE_IP_LIST"), nullptr);
    // The file begins with an XML declaration followed by two CRLF line ends before the root
    // element.
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"));
    EXPECT_EQ (presets().getCurrentPresetName(), "Vocal");
}

// "B" is stored twice with different values: the list holds it once, and a load gives the second
// value. "a" is listed before "B", although "B" was stored first and plain byte order would put
// "B" first.
TEST_F (PresetManagerTest, OverwriteListLoadKeepsAddressAndUnits)
{
    parameter ("1")->setValueNotifyingHost (0.2f);
    presets().storePreset ("B");
    presets().storePreset ("a");
    parameter ("1")->setValueNotifyingHost (0.4f);
    presets().storePreset ("B");
    EXPECT_EQ (presets().getAllPresets(), juce::StringArray ({ "a", "B" }));

    // Address, unit and parameter are changed after the stores: the load must put back the
    // parameter but leave the address and the list alone.
    tree().setProperty (IDs::DEVICE_IP, "192.0.2.3", nullptr);
    addKnownUnit ("192.0.2.3");
    parameter ("1")->setValueNotifyingHost (0.9f);

    presets().loadPreset ("B");
    // 0.4 is the value of the second store of "B", not the 0.2 of the first; the tolerance allows
    // for rounding of the normalised value.
    EXPECT_NEAR (parameter ("1")->getValue(), 0.4f, 1.0e-3f) << "the overwritten preset";
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), "192.0.2.3");
    EXPECT_EQ (tree().getChildWithName (IDs::DEVICE_IP_LIST).isValid(), true);
    EXPECT_EQ (presets().getCurrentPresetName(), "B");
    EXPECT_EQ (tree()[IDs::presetName].toString(), "B");
}

// Stepping through the presets is tested through the preset panel's arrows
// (PresetPanelTest), which check the manager's answers as well.

TEST_F (PresetManagerTest, DeleteRemovesTheCurrentPreset)
{
    // Removing the empty name when no preset exists runs before any store, so it must leave
    // nothing behind that the later checks would see.
    presets().removePreset ("");
    presets().storePreset ("Keep");
    presets().storePreset ("Drop");
    presets().removePreset ("Drop");
    EXPECT_EQ (presets().getAllPresets(), juce::StringArray ("Keep"));
    // Removing the current preset also clears the current name.
    EXPECT_EQ (presets().getCurrentPresetName(), "");

    presets().loadPreset ("Keep");
    // Removing a preset that does not exist fails, and the current name stays as it was.
    presets().removePreset ("Missing");
    EXPECT_EQ (presets().getCurrentPresetName(), "Keep") << "a failed delete keeps the name";
}

// Two decoys sit outside the preset folder, one level up and two levels up. Every refused name is
// stored, loaded and removed; neither decoy may change, nothing may appear at the absolute path,
// and no preset may appear in the folder.
TEST_F (PresetManagerTest, NamesThatWouldLeaveTheFolderAreRefused)
{
    const auto outside = home.getChildFile ("Documents/Morvanelle/escaped.fxb");
    outside.replaceWithText ("<VARDORC presetName=\"escaped\"/>");
    const auto victim = home.getChildFile ("Documents/victim.fxb");
    victim.replaceWithText ("precious");

    // Empty and blank names, the dot names, parent steps, both path separators and an absolute
    // path.
    const char* const refused[] = { "", "   ", ".", "..", "../escaped", "../../victim", "a/b", "a\\b", "/tmp/x" };
    for (const auto* name : refused)
    {
        presets().storePreset (name);
        presets().loadPreset (name);
        presets().removePreset (name);
        // Not even "../escaped", whose target is a valid VARDORC file, becomes the current preset.
        EXPECT_EQ (presets().getCurrentPresetName(), "") << name;
    }

    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_EQ (victim.loadFileAsString(), "precious");
    // Joining "/tmp/x" with the folder as an absolute path would have created this file.
    EXPECT_FALSE (juce::File ("/tmp/x.fxb").exists());
    EXPECT_TRUE (presets().getAllPresets().isEmpty());
}

// Parameter 1 is set first, so a load that applies any part of a bad file shows up as a changed
// value.
TEST_F (PresetManagerTest, BrokenOrForeignFilesLoadNothing)
{
    parameter ("1")->setValueNotifyingHost (0.3f);
    // Unparseable XML, a file with a foreign root tag, and a directory named like a preset.
    folder().getChildFile ("Broken.fxb").replaceWithText ("<VARDORC <<<");
    folder().getChildFile ("Foreign.fxb").replaceWithText ("<OTHERDEV presetName=\"Foreign\"/>");
    folder().getChildFile ("Folder.fxb").createDirectory();

    for (const auto* name : { "Broken", "Foreign", "Folder", "Missing" })
    {
        presets().loadPreset (name);
        EXPECT_NEAR (parameter ("1")->getValue(), 0.3f, 1.0e-4f) << name;
        // The tree keeps its VARDORC type, so no foreign root ever replaces it.
        EXPECT_EQ (tree().getType().toString(), "VARDORC") << name;
    }
    // Listing goes by the .fxb files in the folder without parsing them, so the two that fail to
    // load are listed; the directory and the missing name are not.
    EXPECT_EQ (presets().getAllPresets(), juce::StringArray ({ "Broken", "Foreign" }));
}

// The file names its own APPDATA_PATH. The load is accepted, since the name becomes current, but
// the device keeps its settings folder.
TEST_F (PresetManagerTest, APresetCannotMoveTheDeviceSettingsFolder)
{
    const auto ownFolder = tree()[IDs::APPDATA_PATH].toString();
    ASSERT_TRUE (ownFolder.isNotEmpty());
    const auto elsewhere = home.getChildFile ("elsewhere");
    folder().getChildFile ("Shared.fxb")
        .replaceWithText ("<VARDORC presetName=\"Shared\" APPDATA_PATH=\"" + elsewhere.getFullPathName() + "\"/>");

    presets().loadPreset ("Shared");
    EXPECT_EQ (presets().getCurrentPresetName(), "Shared");
    EXPECT_EQ (tree()[IDs::APPDATA_PATH].toString(), ownFolder);

    // A host save writes the device settings where this user keeps them.
    juce::MemoryBlock chunk;
    device->getStateInformation (chunk);
    // Had the preset's folder been taken over, this save would have created it.
    EXPECT_FALSE (elsewhere.exists());
}

// A state chunk restore brings back its two-entry unit list but not the alert flag. After that,
// loading a plain preset and a file that carries its own list, port, serial and alert must leave
// exactly one list with the restored entries in order, and the running port and serial unchanged.
TEST_F (PresetManagerTest, ALoadAfterARestoreKeepsTheRestoredUnitListAndTheLink)
{
    presets().storePreset ("Plain");

    // A project brings its own list of units.
    addKnownUnit ("192.0.2.4");
    addKnownUnit ("192.0.2.5");
    tree().setProperty (IDs::SERIAL_ALERT_WRONG_SERIAL, true, nullptr);
    juce::MemoryBlock chunk;
    device->getStateInformation (chunk);
    // The list is emptied before the restore, so the two entries counted next can only come from
    // the chunk.
    tree().getChildWithName (IDs::DEVICE_IP_LIST).removeAllChildren (nullptr);
    device->setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE (settle());
    ASSERT_EQ (tree().getChildWithName (IDs::DEVICE_IP_LIST).getNumChildren(), 2);
    EXPECT_FALSE ((bool) tree()[IDs::SERIAL_ALERT_WRONG_SERIAL]) << "an alert saved with the project came back";

    // A file that carries a unit list, a port and a serial of its own.
    folder().getChildFile ("Foreign Link.fxb")
        .replaceWithText ("<VARDORC presetName=\"x\" DEVICE_PORT=\"4444\" SERIAL=\"AAAAAAAAAA\" SERIAL_ALERT_WRONG_SERIAL=\"1\">"
                          "<DEVICE_IP_LIST><DEVICE_IP DEVICE_IP=\"192.0.2.99\"/></DEVICE_IP_LIST></VARDORC>");
    // The port and serial of the running link, which the foreign file tries to replace with its
    // own.
    tree().setProperty (IDs::DEVICE_PORT, 9123, nullptr);
    tree().setProperty (IDs::SERIAL, "0123456789", nullptr);

    for (const auto* name : { "Plain", "Foreign Link" })
    {
        presets().loadPreset (name);
        const auto list = tree().getChildWithName (IDs::DEVICE_IP_LIST);
        ASSERT_EQ (list.getNumChildren(), 2) << name << ": the Change Device entries vanished or multiplied";
        EXPECT_EQ (list.getChild (0)[IDs::DEVICE_IP].toString(), "192.0.2.4") << name;
        // Counts every DEVICE_IP_LIST child, because a load that added the file's list beside the
        // existing one would leave two.
        int lists = 0;
        for (const auto& child : tree())
            lists += child.hasType (IDs::DEVICE_IP_LIST) ? 1 : 0;
        EXPECT_EQ (lists, 1) << name;
        EXPECT_EQ ((int) tree()[IDs::DEVICE_PORT], 9123) << name << ": the listener would leave the unit";
        EXPECT_EQ (tree()[IDs::SERIAL].toString(), "0123456789") << name;
        EXPECT_FALSE ((bool) tree()[IDs::SERIAL_ALERT_WRONG_SERIAL]) << name;
    }
}
