/*
 * Decodes the editor's embedded pictures on demand into a process-wide table of slots guarded by
 * one mutex, with every decode done outside that lock. obtain marks a slot as decoding, so the
 * first caller decodes it while later callers help with its bands through SharedWork and then wait
 * on slotChanged. Still pictures decode band by band: runShared spreads the bands over a
 * two-thread pool and the calling thread. Knob positions decode by following parent links back to
 * a position stored whole, then applying steps from the nearest frame on that path that is already
 * decoded. prefetch only queues jobs that call the same getters.
 */
#include "ImageManager.h"

#include "KnobPositions.h"
#include "PictureCodec.h"
#include "SharpPictures.h"

#include <BinaryData.h>

#include <algorithm>
#include <set>

namespace
{
// An embedded resource's bytes and length; a null pointer with size 0 means there is none.
struct Embedded
{
    const char* data;
    int size;
};

Embedded embeddedPicture (EditorPictures::Picture picture)
{
    using Picture = EditorPictures::Picture;
    switch (picture)
    {
        case Picture::frontPanel: return { BinaryData::VardoRCFront_vpic, BinaryData::VardoRCFront_vpicSize };
        case Picture::meterBezel: return { BinaryData::RahmenVardo_vpic, BinaryData::RahmenVardo_vpicSize };
        case Picture::switchLit: return { BinaryData::KnobOn_vpic, BinaryData::KnobOn_vpicSize };
        case Picture::switchUnlit: return { BinaryData::KnobOff_vpic, BinaryData::KnobOff_vpicSize };
        case Picture::menu: return { BinaryData::Menu_vpic, BinaryData::Menu_vpicSize };
        case Picture::menuPressed: return { BinaryData::Menu_Down_vpic, BinaryData::Menu_Down_vpicSize };
    }
    return { nullptr, 0 };
}

// Only the front panel and the two menu pictures have a dense version; for the others this returns
// null data, so getDense gives an invalid image and getDenseSize an empty rectangle.
Embedded embeddedDensePicture (EditorPictures::Picture picture)
{
    using Picture = EditorPictures::Picture;
    switch (picture)
    {
        case Picture::frontPanel: return { BinaryData::VardoRCFront2x_vpic, BinaryData::VardoRCFront2x_vpicSize };
        case Picture::menu: return { BinaryData::Menu2x_vpic, BinaryData::Menu2x_vpicSize };
        case Picture::menuPressed: return { BinaryData::Menu_Down2x_vpic, BinaryData::Menu_Down2x_vpicSize };
        case Picture::meterBezel:
        case Picture::switchLit:
        case Picture::switchUnlit: break;
    }
    return { nullptr, 0 };
}

Embedded embeddedKnob()
{
    return { BinaryData::Knob_vknob, BinaryData::Knob_vknobSize };
}

// Reads only the header. An empty rectangle stands for missing data or an unreadable header.
juce::Rectangle<int> sizeOf (Embedded embedded)
{
    artwork::codec::PictureInfo info;
    if (embedded.data == nullptr || ! artwork::codec::readPictureInfo (embedded.data, (size_t) embedded.size, info))
        return {};
    return { info.width, info.height };
}

/** A framework image's pixels as the codec sees them. */
artwork::codec::Surface surfaceOf (const juce::Image::BitmapData& data)
{
    artwork::codec::Surface s;
    s.pixels = data.data;
    s.width = data.width;
    s.height = data.height;
    s.lineStride = data.lineStride;
    s.pixelStride = data.pixelStride;
    // An RGB image has no alpha channel, so its alpha index is -1. The channel indices follow the
    // framework's own pixel layout.
    const auto argb = data.pixelFormat == juce::Image::ARGB;
    s.red = argb ? (int) juce::PixelARGB::indexR : (int) juce::PixelRGB::indexR;
    s.green = argb ? (int) juce::PixelARGB::indexG : (int) juce::PixelRGB::indexG;
    s.blue = argb ? (int) juce::PixelARGB::indexB : (int) juce::PixelRGB::indexB;
    s.alpha = argb ? (int) juce::PixelARGB::indexA : -1;
    return s;
}

// Copies row by row because the two images may have different line strides. The source must be at
// least as large as the target; decodePosition checks for equal bounds and format before calling
// this.
void copyPixels (const juce::Image& from, const juce::Image::BitmapData& to)
{
    const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < to.height; ++y)
        std::memcpy (to.getLinePointer (y), source.getLinePointer (y), (size_t) (to.width * to.pixelStride));
}

constexpr int numDecodingThreads = 2;
} // namespace

//==============================================================================
/** Work cut into parts: whoever takes part takes the next part until none is
    left (the decoding threads, the thread that asked, those who wait). */
struct EditorPictures::SharedWork
{
    SharedWork (int numParts, std::function<void (int)> partToRun) : parts (numParts), run (std::move (partToRun)) {}

    // Each caller claims part numbers with an atomic increment, so each part runs once however
    // many threads call this. next can overshoot parts, which just ends the loop. The thread that
    // finishes the last part notifies while holding doneLock, so a waiter that checks done under
    // the same lock cannot miss the wakeup.
    void help()
    {
        for (int part; (part = next++) < parts;)
        {
            run (part);
            if (++done == parts)
            {
                const std::lock_guard<std::mutex> l (doneLock);
                allDone.notify_all();
            }
        }
    }

    // done counts finished parts, not claimed ones, so this also waits for parts still running on
    // other threads.
    void waitForAll()
    {
        std::unique_lock<std::mutex> l (doneLock);
        allDone.wait (l, [this] { return done.load() == parts; });
    }

    const int parts;
    const std::function<void (int)> run;
    std::atomic<int> next { 0 }, done { 0 };
    std::mutex doneLock;
    std::condition_variable allDone;
};

//==============================================================================
std::atomic<int> EditorPictures::numDecodes { 0 };

EditorPictures::EditorPictures()
    : knobFrames ((size_t) getNumKnobFrames())
{
}

// Pool jobs capture this, so they are removed or finished, with a 10 s limit, before any slot is
// cleared. forgetUnused is called only when this runs on the message thread.
EditorPictures::~EditorPictures()
{
    // Jobs use this cache: they finish (a decode takes milliseconds) before it goes.
    if (pool != nullptr)
        pool->removeAllJobs (true, 10000);
    pool.reset();

    // The pictures go now, and with them what was reduced from them.
    for (auto* set : { &pictures, &densePictures })
        for (auto& slot : *set)
            slot.image = {};
    for (auto& slot : knobFrames)
        slot.image = {};
    if (juce::MessageManager::existsAndIsCurrentThread())
        QEL::SharpPictures::forgetUnused();
}

// The pool is created lazily under the lock, so no thread starts until a prefetch or a multi-part
// job needs one. The reference is used after the lock is released; only the destructor resets the
// pool.
juce::ThreadPool& EditorPictures::decodingThreads()
{
    const std::lock_guard<std::mutex> l (lock);
    if (pool == nullptr)
        pool = std::make_unique<juce::ThreadPool> (numDecodingThreads);
    return *pool;
}

// Each slot moves notDecoded → decoding → decoded, always under the lock. A failed decode still
// leaves the slot decoded, holding an invalid image, so later calls return that image without
// trying again. numDecodes counts valid results only.
juce::Image EditorPictures::obtain (Slot& slot, const std::function<juce::Image()>& decode)
{
    std::unique_lock<std::mutex> l (lock);
    if (slot.state == Slot::State::decoding)
    {
        // Another thread decodes it: take bands of it where it has them, then wait.
        if (auto work = slot.work)
        {
            // The lock has to be released while helping: the bands run the decoder, and no
            // decoding may happen under the table lock.
            l.unlock();
            work->help();
            l.lock();
        }
        // Finishing the bands does not mean the decoding thread has stored the image yet, so this
        // waits for the state change itself.
        slotChanged.wait (l, [&slot] { return slot.state != Slot::State::decoding; });
    }
    if (slot.state == Slot::State::decoded)
        return slot.image;

    // The slot is marked before the lock is released, so no second thread starts the same decode.
    slot.state = Slot::State::decoding;
    l.unlock();
    auto image = decode();
    l.lock();

    slot.image = image;
    slot.work.reset();
    slot.state = Slot::State::decoded;
    numDecodes += image.isValid() ? 1 : 0;
    slotChanged.notify_all();
    return image;
}

// Returns an invalid image if the data is invalid or if any band fails. failed is atomic because
// bands can fail on different threads.
juce::Image EditorPictures::decodeStill (const void* data, int size, Slot& slot)
{
    const artwork::codec::PictureDecoder decoder (data, (size_t) size);
    if (! decoder.isValid())
        return {};

    const auto& info = decoder.getInfo();
    auto image = QEL::SharpPictures::makeImage (info.hasAlpha ? juce::Image::ARGB : juce::Image::RGB, info.width, info.height);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const auto surface = surfaceOf (pixels);
    std::atomic<bool> failed { false };

    // Band by band; the decoding threads and whoever waits for this picture
    // take bands too.
    auto work = std::make_shared<SharedWork> (info.bands, [&] (int band) {
        if (! decoder.decodeBand (band, surface))
            failed = true;
    });
    // The work is published to waiters only when there is more than one band. A single band is
    // decoded by this thread alone while the others simply wait.
    if (info.bands > 1)
    {
        const std::lock_guard<std::mutex> l (lock);
        slot.work = work;
    }
    runShared (work);
    return failed ? juce::Image() : image;
}

// One helper job is queued per pool thread; a helper returns at once if no parts are left. The
// caller helps too, then waits for parts still running elsewhere. With a single part, no pool is
// created.
void EditorPictures::runShared (const std::shared_ptr<SharedWork>& work)
{
    if (work->parts > 1)
    {
        auto& threads = decodingThreads();
        for (int i = 0; i < numDecodingThreads; ++i)
            threads.addJob ([work] { work->help(); });
    }
    work->help();
    work->waitForAll();
}

void EditorPictures::share (int parts, std::function<void (int)> part)
{
    runShared (std::make_shared<SharedWork> (parts, std::move (part)));
}

// Pictures with no embedded data return an invalid image without touching their slot.
juce::Image EditorPictures::get (Picture picture)
{
    const auto index = (size_t) picture;
    jassert (index < numPictures);
    const auto embedded = embeddedPicture (picture);
    if (embedded.data == nullptr)
        return {};
    return obtain (pictures[index], [&] { return decodeStill (embedded.data, embedded.size, pictures[index]); });
}

juce::Image EditorPictures::getDense (Picture picture)
{
    const auto index = (size_t) picture;
    jassert (index < numPictures);
    const auto embedded = embeddedDensePicture (picture);
    if (embedded.data == nullptr)
        return {};
    return obtain (densePictures[index], [&] { return decodeStill (embedded.data, embedded.size, densePictures[index]); });
}

juce::Rectangle<int> EditorPictures::getSize (Picture picture) const
{
    return sizeOf (embeddedPicture (picture));
}

juce::Rectangle<int> EditorPictures::getDenseSize (Picture picture) const
{
    return sizeOf (embeddedDensePicture (picture));
}

// Counts positions without decoding. The constructor sizes knobFrames from this count, so the slot
// vector keeps its size for the object's lifetime.
int EditorPictures::getNumKnobFrames() const
{
    const auto knob = embeddedKnob();
    return artwork::codec::countKnobPositions (knob.data, (size_t) knob.size);
}

// Built once under the lock. If the data is invalid, every call returns null, and nothing retries.
const artwork::codec::KnobPositionsDecoder* EditorPictures::knobPositions()
{
    const std::lock_guard<std::mutex> l (lock);
    if (positions == nullptr)
    {
        const auto knob = embeddedKnob();
        positions = std::make_unique<artwork::codec::KnobPositionsDecoder> (knob.data, (size_t) knob.size);
    }
    return positions->isValid() ? positions.get() : nullptr;
}

juce::Image EditorPictures::getKnobFrame (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) knobFrames.size()))
        return {};
    return obtain (knobFrames[(size_t) index], [this, index] { return decodePosition (index); });
}

// Example: index 7 with parent 5, whose parent is 0, whose parent is -1, gives way {7, 5, 0}. If
// frame 5 is decoded, start is that frame with from = 1, and only step 7 is applied. If neither
// frame is decoded, the root 0 is fetched with from = 2, and steps 5 then 7 are applied.
juce::Image EditorPictures::decodePosition (int index)
{
    const auto* knob = knobPositions();
    if (knob == nullptr)
        return {};

    // The way to the position stored whole, and the nearest position on it
    // that is decoded already.
    std::vector<int> way;
    for (auto i = index; i >= 0; i = knob->getParent (i))
        way.push_back (i);

    juce::Image start;
    auto from = way.size();
    {
        const std::lock_guard<std::mutex> l (lock);
        // The search starts at k = 1 to skip the position itself, and goes from nearest to
        // farthest.
        for (size_t k = 1; k < way.size() && ! start.isValid(); ++k)
        {
            const auto& slot = knobFrames[(size_t) way[k]];
            if (slot.state == Slot::State::decoded && slot.image.isValid())
            {
                start = slot.image;
                from = k;
            }
        }
    }

    // Every way passes the position stored whole: it is kept once decoded.
    const auto root = way.back();
    // This goes through getKnobFrame and obtain, so the root is cached for every later position.
    // Because the root's own way has length 1, its call decodes the key directly, and the
    // recursion stops there.
    if (! start.isValid() && way.size() > 1)
    {
        start = getKnobFrame (root);
        from = way.size() - 1;
    }

    auto image = QEL::SharpPictures::makeImage (juce::Image::ARGB, knob->getWidth(), knob->getHeight());
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
        const auto surface = surfaceOf (data);
        // A way of length 1 means the index is itself a key, stored whole.
        if (way.size() == 1)
            return knob->decodeKey (index, surface) ? image : juce::Image();
        // Pixels are copied one for one, so the start frame must match this image's format and
        // bounds.
        if (! start.isValid() || start.getFormat() != juce::Image::ARGB || start.getBounds() != image.getBounds())
            return {};
        copyPixels (start, data);
        for (auto k = from; k-- > 0;)
            if (! knob->applyStep (way[k], surface))
                return {};
    }
    return image;
}

void EditorPictures::prefetch (const std::vector<int>& knobPositionsShown)
{
    auto& threads = decodingThreads();

    // In the order the editor asks: its switches while it builds them, the
    // menu key and the bezel, then the knobs, painted last.
    for (auto picture : { Picture::switchLit, Picture::switchUnlit, Picture::menu, Picture::menuPressed, Picture::meterBezel })
        threads.addJob ([this, picture] { get (picture); });

    // The set drops duplicate indices. Out-of-range indices are skipped here rather than queued.
    for (auto index : std::set<int> (knobPositionsShown.begin(), knobPositionsShown.end()))
        if (juce::isPositiveAndBelow (index, (int) knobFrames.size()))
            threads.addJob ([this, index] { getKnobFrame (index); });
}

// Reads the pool pointer under the lock, then polls every 1 ms without holding it. If no pool was
// ever started, this returns at once.
void EditorPictures::waitUntilIdle()
{
    std::unique_lock<std::mutex> l (lock);
    auto* threads = pool.get();
    l.unlock();
    while (threads != nullptr && threads->getNumJobs() > 0)
        juce::Thread::sleep (1);
}

// A slot that is still decoding, or whose decode failed, reports false.
bool EditorPictures::holds (Picture picture, bool dense) const
{
    const std::lock_guard<std::mutex> l (lock);
    return (dense ? densePictures : pictures)[(size_t) picture].image.isValid();
}

int EditorPictures::getNumHeld() const
{
    const std::lock_guard<std::mutex> l (lock);
    int held = 0;
    for (auto* set : { &pictures, &densePictures })
        for (auto& slot : *set)
            held += slot.image.isValid() ? 1 : 0;
    for (auto& slot : knobFrames)
        held += slot.image.isValid() ? 1 : 0;
    return held;
}

// Counts lineStride × height per image, so any row padding is included.
juce::int64 EditorPictures::getBytesHeld() const
{
    const auto bytes = [] (const juce::Image& image)
    {
        if (! image.isValid())
            return (juce::int64) 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        return (juce::int64) data.lineStride * data.height;
    };

    const std::lock_guard<std::mutex> l (lock);
    juce::int64 total = 0;
    for (auto* set : { &pictures, &densePictures })
        for (auto& slot : *set)
            total += bytes (slot.image);
    for (auto& slot : knobFrames)
        total += bytes (slot.image);
    return total;
}

//==============================================================================
juce::Image ImageManager::getSwitchImage (bool lit) const
{
    // On the first call this decodes the picture on the calling thread, or waits for a decode
    // already under way.
    return pictures->get (lit ? EditorPictures::Picture::switchLit : EditorPictures::Picture::switchUnlit);
}

juce::Image ImageManager::getMenuImage (bool pressed) const
{
    return pictures->get (pressed ? EditorPictures::Picture::menuPressed : EditorPictures::Picture::menu);
}

juce::Image ImageManager::getDenseMenuImage (bool pressed) const
{
    return pictures->getDense (pressed ? EditorPictures::Picture::menuPressed : EditorPictures::Picture::menu);
}
