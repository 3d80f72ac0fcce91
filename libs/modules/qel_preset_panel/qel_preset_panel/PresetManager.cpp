/*
 * Keeps presets as XML files in a folder per device type and moves them in and out of the
 * AudioProcessorValueTreeState. The constructor picks the folder from the tree's type, listens to
 * the tree, binds currentPreset to the tree's presetName and remembers the current unit; every
 * load, store and delete first passes the name through isUsableName. Loading keeps the live unit
 * properties, unit list and APPDATA_PATH over the file's, and a DEVICE_IP change to a different
 * unit clears the preset name. valueTreeRedirected rebinds the name and the unit when replaceState
 * swaps the tree.
 */
namespace Service
{
namespace IDs = QEL::IDs;

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state) : parameterState (state)
{
    auto& tree = parameterState.state;
    // The folder is named after the tree's type, so each device keeps its own presets.
    presetFolder = getPresetFolder (tree.getType().toString());
    if (! presetFolder.isDirectory())
        presetFolder.createDirectory();

    tree.addListener (this);
    // Bound to the property, so assigning currentPreset writes presetName into the tree.
    currentPreset.referTo (tree.getPropertyAsValue (IDs::presetName, nullptr));
    rememberUnit (tree);

    // Guarantees one DEVICE_IP_LIST child, which loadPreset copies into every loaded tree.
    if (! tree.getChildWithName (IDs::DEVICE_IP_LIST).isValid())
        tree.appendChild (juce::ValueTree (IDs::DEVICE_IP_LIST), nullptr);
}

PresetManager::~PresetManager()
{
    parameterState.state.removeListener (this);
}

juce::File PresetManager::getPresetFolder (const juce::String& deviceTag)
{
   #if JUCE_MAC
    // On macOS presets go under a folder shared by every account; elsewhere under the user's
    // documents.
    const auto documents = juce::File ("/Users/Shared");
   #else
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
   #endif
    return documents.getChildFile ("Morvanelle").getChildFile (deviceTag);
}

bool PresetManager::isUsableName (const juce::String& presetName)
{
    const auto trimmed = presetName.trim();
    // Checks run on the trimmed name, so "   " and " .. " are refused; separators and NUL are
    // refused anywhere in the name.
    return trimmed.isNotEmpty() && trimmed != "." && trimmed != ".." && ! presetName.containsAnyOf ("/\\")
           && ! presetName.containsChar (0);
}

juce::String PresetManager::readPresetText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};

    // As the framework reads a text file (a UTF-16 file by its byte-order
    // mark, else UTF-8 without its mark), but malformed UTF-8 must not reach
    // the framework's String: it becomes U+FFFD.
    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff)))
        return juce::String::createStringFromData (data, (int) size);
    if (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf)
    {
        // The UTF-8 mark is dropped so it does not become the text's first character.
        data += 3;
        size -= 3;
    }
    return QEL::textFromUtf8Bytes (data, size);
}

juce::File PresetManager::fileFor (const juce::String& presetName) const
{
    return presetFolder.getChildFile (presetName + "." + extension);
}

//==============================================================================
juce::StringArray PresetManager::getAllPresets() const
{
    juce::StringArray names;
    // Only files directly in the folder that match the extension; names drop the extension.
    for (const auto& entry : juce::RangedDirectoryIterator (presetFolder, false, juce::String ("*.") + extension,
                                                            juce::File::findFiles))
        names.add (entry.getFile().getFileNameWithoutExtension());
    // Natural order puts "Preset 2" before "Preset 10".
    names.sortNatural();
    return names;
}

void PresetManager::loadPreset (const juce::String& presetName)
{
    if (! isUsableName (presetName))
        return;

    const auto file = fileFor (presetName);
    if (! file.existsAsFile())
        return;

    const auto xml = QEL::parseOutsideXml (readPresetText (file));
    if (xml == nullptr)
        return;

    // A file of another device would swap the tree's type and lock out every
    // later project restore: only this device's presets load.
    auto loaded = juce::ValueTree::fromXml (*xml).createCopy();
    if (! loaded.isValid() || ! loaded.getType().toString().equalsIgnoreCase (parameterState.state.getType().toString()))
        return;
    // Runs before the live values are copied in, so the conversion cannot touch them.
    if (fromFileForm != nullptr)
        fromFileForm (loaded);

    // The unit and its link belong to this session, not to the preset: a
    // port or serial from the file would move the listener off the unit.
    // The list is the one in the tree now (a restore may have replaced it).
    const auto& live = parameterState.state;
    for (const auto& property : { IDs::DEVICE_IP, IDs::DEVICE_PORT, IDs::SERIAL, IDs::SERIAL_ALERT_WRONG_SERIAL, IDs::UDP_CONNECTED,
                                  IDs::UDP_CONNECTION_REASON, IDs::LAST_DEVICE_IP, IDs::WAITING_FOR_UNIT })
    {
        // A property the live tree lacks is removed too, so no file value of it survives.
        if (live.hasProperty (property))
            loaded.setProperty (property, live[property], nullptr);
        else
            loaded.removeProperty (property, nullptr);
    }

    // Removes every list child the file may carry, then appends exactly one copy of the live list.
    for (auto list = loaded.getChildWithName (IDs::DEVICE_IP_LIST); list.isValid(); list = loaded.getChildWithName (IDs::DEVICE_IP_LIST))
        loaded.removeChild (list, nullptr);
    const auto liveList = live.getChildWithName (IDs::DEVICE_IP_LIST);
    loaded.appendChild (liveList.isValid() ? liveList.createCopy() : juce::ValueTree (IDs::DEVICE_IP_LIST), nullptr);

    // A preset may come from another machine: the device settings file stays
    // in this user's folder whatever folder the file names.
    if (live.hasProperty (IDs::APPDATA_PATH))
        loaded.setProperty (IDs::APPDATA_PATH, live[IDs::APPDATA_PATH], nullptr);
    else
        loaded.removeProperty (IDs::APPDATA_PATH, nullptr);
    if (onBeforePresetLoad != nullptr)
        onBeforePresetLoad (presetName);
    // replaceState redirects the tree, and valueTreeRedirected rebinds currentPreset, so the name
    // below lands in the new tree.
    parameterState.replaceState (loaded);
    currentPreset = presetName;

    if (onPresetLoaded != nullptr)
        onPresetLoaded();
}

void PresetManager::storePreset (const juce::String& presetName)
{
    if (! isUsableName (presetName))
        return;

    // Set before the copy, so the file carries its own name.
    currentPreset = presetName;
    auto snapshot = parameterState.copyState();
    // Only the list and the address are stripped; the other unit properties stay in the file but
    // loadPreset overwrites them.
    snapshot.removeChild (snapshot.getChildWithName (IDs::DEVICE_IP_LIST), nullptr);
    snapshot.removeProperty (IDs::DEVICE_IP, nullptr);
    if (toFileForm != nullptr)
        toFileForm (snapshot);

    if (auto xml = snapshot.createXml())
        xml->writeTo (fileFor (presetName), {});
}

void PresetManager::removePreset (const juce::String& presetName)
{
    if (! isUsableName (presetName))
        return;

    const auto file = fileFor (presetName);
    // The current name is cleared only when a file existed and was deleted.
    if (file.existsAsFile() && file.deleteFile())
        currentPreset = juce::String();
}

juce::String PresetManager::getCurrentPresetName() const
{
    return currentPreset.toString();
}

int PresetManager::loadAdjacentPreset (int direction)
{
    const auto presets = getAllPresets();
    if (presets.isEmpty())
        return -1;

    // With [a, b, c]: current c and +1 wraps to a; an unknown current gives c for -1 and a for +1.
    const auto current = presets.indexOf (getCurrentPresetName());
    int index = 0;
    if (direction < 0)
        index = current <= 0 ? presets.size() - 1 : current - 1;
    else
        index = (current < 0 || current + 1 >= presets.size()) ? 0 : current + 1;

    loadPreset (presets[index]);
    return index;
}

//==============================================================================
void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only the root tree's DEVICE_IP matters.
    if (property != IDs::DEVICE_IP || tree.getParent().isValid())
        return;

    const auto address = tree[IDs::DEVICE_IP].toString().trim();
    // An emptied address is ignored, so a unit that only went away keeps the name.
    if (address.isEmpty())
        return;

    const auto serial = tree[IDs::SERIAL].toString().trim();
    // A unit counts as the same by address or by a non-empty matching serial, so one back at a new
    // address keeps the name.
    const bool sameUnit = address == unitAddress || (serial.isNotEmpty() && serial == unitSerial);
    unitAddress = address;
    unitSerial = serial;
    if (sameUnit)
        return;

    tree.setProperty (IDs::presetName, juce::String(), nullptr);
    currentPreset = juce::String();
}

void PresetManager::rememberUnit (const juce::ValueTree& tree)
{
    unitAddress = tree[IDs::DEVICE_IP].toString().trim();
    // Without a verified address, the last address the unit answered at stands in for it.
    if (unitAddress.isEmpty())
        unitAddress = tree[IDs::LAST_DEVICE_IP].toString().trim();
    unitSerial = tree[IDs::SERIAL].toString().trim();
}

void PresetManager::valueTreeRedirected (juce::ValueTree& tree)
{
    currentPreset.referTo (tree.getPropertyAsValue (IDs::presetName, nullptr));
    rememberUnit (tree);
}
} // namespace Service
