#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace artwork::codec
{
class KnobPositionsDecoder;
}

//==============================================================================
/** The editor's pictures, decoded from the embedded data only when an editor
    asks for them and then kept for every editor of the process.

    The pictures are stored in the artwork's lossless format (tools/artwork/
    codec): each picture's size is in its first bytes, so the choice between
    the design-size and the dense version costs no decoding; large pictures
    are cut into bands that two cores decode at once. The knob's 180
    positions are stored as one, each position as its change from a
    neighbour: a position decodes from the nearest one decoded before (the
    first key, at the latest, which is kept), so opening an editor decodes the
    few positions its knobs show and a knob that moves decodes its new
    position then.

    An editor about to open asks for what it shows at any size (prefetch):
    the switches, the bezel, the menu key and its knobs' positions decode on
    the decoding threads while it builds its components. Nothing is decoded
    while no editor asks: a host's scan, which creates and destroys
    instances, decodes nothing and starts no thread.

    Threads: any thread may ask. Whoever asks first decodes a picture, the
    others wait for it (and help with its bands); the decoding threads (two,
    the framework's pool, started by the first editor) only decode. One lock
    guards the table; no decoding happens under it. One per process, shared
    through juce::SharedResourcePointer by every image manager: it lives
    while any instance does.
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

    EditorPictures();
    ~EditorPictures();

    juce::Image get (Picture picture);

    /** The picture rendered at twice the design size, for windows drawn
        larger than the design; an invalid image for the pictures that are
        rendered larger than they are shown already (switches, bezel, knob). */
    juce::Image getDense (Picture picture);

    /** A picture's size, read from its stored header: nothing is decoded.
        Empty where there is no such picture. */
    juce::Rectangle<int> getSize (Picture picture) const;
    juce::Rectangle<int> getDenseSize (Picture picture) const;

    /** One knob position; an invalid image for an index out of range. */
    juce::Image getKnobFrame (int index);

    /** How many knob positions are embedded (counted without decoding). */
    int getNumKnobFrames() const;

    /** Starts decoding, on the decoding threads, what an editor shows at any
        size: the switches, the menu key, the bezel and these knob positions.
        Returns at once; whatever asks for one of them later gets it decoded,
        or waits for it. */
    void prefetch (const std::vector<int>& knobPositions);

    /** Whether this cache holds the picture (or its dense version) decoded now. */
    bool holds (Picture picture, bool dense = false) const;

    /** How many pictures this cache holds decoded now, and their pixels' size. */
    int getNumHeld() const;
    juce::int64 getBytesHeld() const;

    /** Pictures decoded by the process so far, by every cache there was. */
    static int getNumDecodes() noexcept { return numDecodes.load(); }

    /** Waits until no decoding thread has work (tests, benchmarks). */
    void waitUntilIdle();

    /** Runs part (0 .. parts - 1) on the decoding threads and the caller, and
        returns when every part has run: for work on a picture too large for
        one core (bringing the front panel to the window's size). */
    void share (int parts, std::function<void (int)> part);

private:
    static constexpr size_t numPictures = 6;

    struct SharedWork;

    /** One picture: decoded by whoever asks first; the bands of one being
        decoded are shared out to those who wait for it. */
    struct Slot
    {
        enum class State
        {
            notDecoded,
            decoding,
            decoded
        };
        State state = State::notDecoded;
        juce::Image image;
        std::shared_ptr<SharedWork> work; // its bands, while it decodes
    };

    juce::Image obtain (Slot& slot, const std::function<juce::Image()>& decode);
    juce::Image decodeStill (const void* data, int size, Slot& slot);
    void runShared (const std::shared_ptr<SharedWork>& work);
    juce::Image decodePosition (int index);
    juce::ThreadPool& decodingThreads();
    const artwork::codec::KnobPositionsDecoder* knobPositions();

    mutable std::mutex lock;
    std::condition_variable slotChanged;
    std::array<Slot, numPictures> pictures, densePictures;
    std::vector<Slot> knobFrames;
    std::unique_ptr<artwork::codec::KnobPositionsDecoder> positions; // read when the knob is first asked for
    std::unique_ptr<juce::ThreadPool> pool;                          // started by the first editor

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

    /** The front panel's and the meter's sizes, known without decoding them. */
    virtual juce::Rectangle<int> getBackgroundSize() const = 0;
    virtual juce::Rectangle<int> getMeterSize() const = 0;

    juce::Image getKnobFrame (int index) const { return pictures->getKnobFrame (index); }

    /** The front panel for windows drawn larger than the design; none by default. */
    virtual juce::Image getDenseBackgroundImage() const { return {}; }
    virtual juce::Rectangle<int> getDenseBackgroundSize() const { return {}; }
    int getNumKnobFrames() const { return pictures->getNumKnobFrames(); }

    /** The push switch: lit while off (the unit's lamp goes dark when engaged). */
    juce::Image getSwitchImage (bool lit) const;
    juce::Image getMenuImage (bool pressed) const;
    juce::Image getDenseMenuImage (bool pressed) const;

    /** Starts decoding what an editor about to open shows at any size (see
        EditorPictures::prefetch). */
    void prefetch (const std::vector<int>& knobPositions) const { pictures->prefetch (knobPositions); }

    EditorPictures& getPictures() const noexcept { return *pictures; }

protected:
    juce::SharedResourcePointer<EditorPictures> pictures;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageManager)
};
