/*
 * Builds a recall sheet from the device's current parameter values: a padded text table and a
 * snapshot of the panel with a caption below it. Both carry the same line from heading, so the two
 * files always agree on serial, date and preset. write first encodes both into memory and writes
 * each to a hidden temporary file beside its target through writeWhole. Only then does it rename
 * them over the targets, the picture before the table.
 */
#include "RecallSheet.h"

namespace QEL
{
namespace
{
// Gives the parameter's value on its own range, converted back from the normalised 0-1 value; an
// ID the state does not know reads as 0.
float rawValueOf (QELDevice& device, const juce::ParameterID& id)
{
    auto* p = device.getParameterState().getParameter (id.getParamID());
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

/** Writes all of `data` to a new file; the reason where it could not. The
    stream is unbuffered: a full disk first shows as a short write, which
    only the write's own count tells (a buffered stream's flush drops it),
    and the next write then fails with the reason. */
juce::Result writeWhole (const juce::File& file, const juce::MemoryOutputStream& data)
{
    // A buffer size of 0 makes the stream unbuffered, so each write's effect shows at once in
    // getPosition.
    juce::FileOutputStream out (file, 0);
    const auto size = (juce::int64) data.getDataSize();
    const auto* bytes = static_cast<const char*> (data.getData());
    // A write may take only part of what is left; the loop resumes from the new position until the
    // whole size is on disk.
    while (out.openedOk() && out.getPosition() < size)
    {
        const auto done = out.getPosition();
        out.write (bytes + done, (size_t) (size - done));
        // A write that does not move the position at all ends the loop, so a full disk cannot make
        // it spin; the checks below then report it.
        if (out.getPosition() == done)
            break;
    }
    out.flush();
    if (out.getStatus().failed())
        return out.getStatus();
    // Catches a stream that reports no failure yet stopped short of the whole size.
    if (out.getPosition() != size)
        return juce::Result::fail ("only part of it could be written");
    return juce::Result::ok();
}
} // namespace

juce::String RecallSheet::heading (QELDevice& device, const juce::Time& when)
{
    const auto& state = device.getSettingsTree();
    // An empty or blank serial is shown as "(none met yet)"; a blank preset name leaves out the
    // preset part entirely.
    const auto serial = state[IDs::SERIAL].toString().trim();
    const auto preset = state[IDs::presetName].toString().trim();
    return "Vardo recall sheet - unit " + (serial.isNotEmpty() ? serial : juce::String ("(none met yet)")) + " - "
           + when.formatted ("%Y-%m-%d %H:%M") + (preset.isNotEmpty() ? " - preset " + preset : juce::String());
}

juce::String RecallSheet::text (QELDevice& device, const juce::Time& when)
{
    juce::String out = heading (device, when) + "\n\n";
    // Columns are padded to 12 and 8 characters; a longer name is kept whole, which pushes that
    // row's later columns right.
    out << juce::String ("Control").paddedRight (' ', 12) << juce::String ("Panel").paddedRight (' ', 8) << "Raw\n";
    for (int i = 0; i < device.getNumKnobs(); ++i)
    {
        const auto* knob = device.getKnobParameters (i);
        const auto raw = rawValueOf (device, knob->parameterID);
        // The raw column has two decimals, e.g. a raw 127.5 prints as "127.50".
        out << knob->name.paddedRight (' ', 12) << panelValue (raw).paddedRight (' ', 8) << juce::String (raw, 2) << "\n";
    }
    for (int i = 0; i < device.getNumButtons(); ++i)
    {
        const auto* button = device.getButtonParameters (i);
        // A switch counts as on from a raw 0.5 up; e.g. a raw 1.0 prints "On" and "1".
        const auto on = rawValueOf (device, button->parameterID) >= 0.5f;
        out << button->name.paddedRight (' ', 12) << juce::String (on ? "On" : "Off").paddedRight (' ', 8) << (on ? "1" : "0") << "\n";
    }
    return out;
}

juce::Image RecallSheet::picture (juce::Component& panel, juce::Rectangle<int> area, QELDevice& device, const juce::Time& when)
{
    // Snapshot at scale 1, so the picture has the area's size in component pixels, children
    // included.
    const auto drawn = panel.createComponentSnapshot (area, true, 1.0f);
    // At least 28 pixels, otherwise a twelfth of the snapshot; e.g. a 600-pixel-high panel gives a
    // 50-pixel caption in a 30-point font.
    const int captionHeight = juce::jmax (28, drawn.getHeight() / 12);
    juce::Image sheet (juce::Image::ARGB, drawn.getWidth(), drawn.getHeight() + captionHeight, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colours::white);
    g.drawImageAt (drawn, 0, 0);
    g.setColour (juce::Colours::black);
    g.setFont ((float) captionHeight * 0.6f);
    g.drawFittedText (heading (device, when), sheet.getBounds().removeFromBottom (captionHeight).reduced (12, 0),
                      juce::Justification::centredLeft, 1);
    return sheet;
}

juce::Result RecallSheet::write (const juce::File& base, juce::Component& panel, juce::Rectangle<int> area, QELDevice& device,
                                  const juce::Time& when)
{
    const auto png = base.withFileExtension ("png"), txt = base.withFileExtension ("txt");
    const auto failed = [] (const juce::File& file, const juce::String& reason)
    { return juce::Result::fail ("Could not write the recall sheet to " + file.getFullPathName() + ": " + reason); };

    // Succeeds when the folder already exists, so only a folder that cannot be made stops the
    // write.
    if (const auto made = base.getParentDirectory().createDirectory(); made.failed())
        return failed (png, "the folder " + base.getParentDirectory().getFullPathName() + " cannot be made ("
                                + made.getErrorMessage() + ")");

    juce::MemoryOutputStream picturePng, table;
    if (! juce::PNGImageFormat().writeImageToStream (picture (panel, area, device, when), picturePng))
        return failed (png, "the picture cannot be encoded");
    // UTF-8 with no byte-order mark, and the newlines are kept as they stand.
    table.writeText (text (device, when), false, false, nullptr); // the bytes File::replaceWithText writes

    // Both go to files of their own beside the targets first; the old sheet
    // is replaced only once both are whole on disk. The temporary files go
    // with these, whatever happens.
    const juce::TemporaryFile pngTemp (png, juce::TemporaryFile::useHiddenFile), txtTemp (txt, juce::TemporaryFile::useHiddenFile);
    if (const auto r = writeWhole (pngTemp.getFile(), picturePng); r.failed())
        return failed (png, r.getErrorMessage());
    if (const auto r = writeWhole (txtTemp.getFile(), table); r.failed())
        return failed (txt, r.getErrorMessage());

    // Renames within one folder.
    if (! pngTemp.overwriteTargetFileWithTemporary())
        return failed (png, "the file there cannot be replaced");
    // The picture is renamed first, so a failure here leaves the new picture beside the old table.
    if (! txtTemp.overwriteTargetFileWithTemporary())
        return failed (txt, "the file there cannot be replaced (the picture beside it is already the new one)");
    return juce::Result::ok();
}
} // namespace QEL
