#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <vector>

//==============================================================================
/** The editor's pictures, decoded from the embedded PNG data only when an
    editor first asks for one and then kept for every editor of the process.

    The knob is embedded as one picture per position (KnobFrame000.png ...),
    so opening an editor decodes the few positions its knobs show, not the
    whole 45 MB strip; a knob that moves decodes its new position then.
    Nothing is decoded while no editor asks: a host's scan, which creates and
    destroys instances, decodes nothing.

    Threads: any thread may ask; one lock guards the table and the first
    asker decodes (in practice the message thread, building or painting an
    editor). One per process, shared through juce::SharedResourcePointer by
    every image manager: it lives while any instance does.
*/
class EditorPictures
{
public:
    enum class Picture
    {
        frontPanel,
        meterBezel,
        switchLit,
        switchUnlit,
        menu,
        menuPressed
    };

    EditorPictures() = default;
    ~EditorPictures() = default;

    juce::Image get (Picture picture);

    /** The picture rendered at twice the design size, for windows drawn
        larger than the design; an invalid image for the pictures that are
        rendered larger than they are shown already (switches, bezel, knob). */
    juce::Image getDense (Picture picture);

    /** One knob position; an invalid image for an index out of range. */
    juce::Image getKnobFrame (int index);

    /** How many knob positions are embedded (counted without decoding). */
    int getNumKnobFrames();

    /** How many pictures this cache holds decoded now, and their pixels' size. */
    int getNumHeld() const;
    juce::int64 getBytesHeld() const;

    /** Pictures decoded by the process so far, by every cache there was. */
    static int getNumDecodes() noexcept { return numDecodes.load(); }

private:
    static constexpr size_t numPictures = 6;

    juce::Image decodeOnce (juce::Image& slot, const void* data, int size);

    mutable juce::CriticalSection lock;
    std::array<juce::Image, numPictures> pictures, densePictures;
    std::vector<juce::Image> knobFrames; // empty until the first knob asks
    int numKnobFrames = -1;

    static std::atomic<int> numDecodes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorPictures)
};

//==============================================================================
/** Lends the editor its pictures: the knob positions, switch and menu
    pictures shared by every device, and the device's own front panel and
    meter pictures. Holds no picture itself: each one comes from the
    process's EditorPictures, decoded when first asked.

    Threads: message thread. Owned by the device controller (created empty
    with it); editors only borrow it.
*/
class ImageManager
{
public:
    ImageManager() = default;
    virtual ~ImageManager() = default;

    virtual juce::Image getBackgroundImage() const = 0;
    virtual juce::Image getMeterImage (int index) const = 0;
    virtual juce::Image getPreMeterImage (int index) const = 0;
    virtual int getNumMeterImages() const = 0;

    juce::Image getKnobFrame (int index) const { return pictures->getKnobFrame (index); }

    /** The front panel for windows drawn larger than the design; none by default. */
    virtual juce::Image getDenseBackgroundImage() const { return {}; }
    int getNumKnobFrames() const { return pictures->getNumKnobFrames(); }

    /** The push switch: lit while off (the unit's lamp goes dark when engaged). */
    juce::Image getSwitchImage (bool lit) const;
    juce::Image getMenuImage (bool pressed) const;
    juce::Image getDenseMenuImage (bool pressed) const;

    EditorPictures& getPictures() const noexcept { return *pictures; }

protected:
    juce::SharedResourcePointer<EditorPictures> pictures;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageManager)
};
