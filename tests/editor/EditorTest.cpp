#include "EditorFixture.h"
#include "LookAndFeelSlider.h"
#include "SharpPictures.h"
#include "WrappedVardoEditor.h"

#include <set>
#include <thread>

namespace vardo::test
{
namespace
{
using QEL::IDs::COMP;
using QEL::IDs::DEVICE_IP;

// Pictures go next to the build's other outputs for a person to look at.
juce::File artifactFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                      .getParentDirectory()
                      .getParentDirectory()
                      .getChildFile ("test-artifacts");
    folder.createDirectory();
    return folder;
}

void savePng (const juce::Image& image, const juce::String& name)
{
    auto file = artifactFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

float brightness (juce::Colour c) { return c.getPerceivedBrightness(); }

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** Runs the message loop until what was posted before has been handled. */
bool runPostedMessages()
{
    auto handled = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    return waitFor ([&] { return handled->load(); });
}

} // namespace

//==============================================================================
TEST (KnobStrip, FramesFollowTheLinearValueAndNoFramesPaintNothing)
{
    struct Case
    {
        double value;
        int frame;
    };
    for (auto c : { Case { 0.0, 0 }, Case { 128.0, 89 }, Case { 254.0, 178 }, Case { 255.0, 179 } })
        EXPECT_EQ (LookAndFeelSlider::frameIndex (c.value, 0.0, 255.0, 180), c.frame) << "value " << c.value;

    QEL::VardoImageManager images;
    ASSERT_EQ (images.getNumKnobFrames(), 180);
    for (int index : { 0, 89, 179 })
        EXPECT_EQ (images.getKnobFrame (index).getBounds(), juce::Rectangle<int> (280, 280)) << index;
    for (int index : { -1, 180 })
        EXPECT_FALSE (images.getKnobFrame (index).isValid()) << index;

    // With no frames the knob paints nothing at all.
    LookAndFeelSlider lookAndFeel;
    lookAndFeel.setKnobFrames (180, nullptr);
    EXPECT_EQ (lookAndFeel.getNumFrames(), 0);
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setBounds (0, 0, 50, 50);
    const auto picture = slider.createComponentSnapshot (slider.getLocalBounds());
    slider.setLookAndFeel (nullptr);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ (picture.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

TEST (ImageManagers, OneMeterPictureForEveryIndexAndOneDecodedCopyPerProcess)
{
    QEL::VardoImageManager first, second;
    const auto bezel = first.getMeterImage (0);
    ASSERT_TRUE (bezel.isValid());
    EXPECT_EQ (bezel.getWidth(), 709);
    for (int index : { 5, -1 })
        EXPECT_EQ (first.getMeterImage (index).getPixelData(), bezel.getPixelData());
    for (int index : { 0, 1, -1 })
        EXPECT_FALSE (first.getPreMeterImage (index).isValid());
    EXPECT_EQ (first.getNumMeterImages(), 1);

    // Both managers lend the same pixels: each picture is decoded once.
    EXPECT_EQ (&first.getPictures(), &second.getPictures());
    EXPECT_EQ (first.getKnobFrame (7).getPixelData(), second.getKnobFrame (7).getPixelData());
    EXPECT_EQ (first.getBackgroundImage().getPixelData(), second.getBackgroundImage().getPixelData());
    EXPECT_EQ (first.getSwitchImage (true).getPixelData(), second.getSwitchImage (true).getPixelData());
}

// Nothing else in the process holds the pictures between tests, so an
// instance made here starts with none decoded.
TEST (ImageManagers, PicturesAreDecodedOnlyWhenAnEditorShowsThem)
{
    using Picture = EditorPictures::Picture;
    const auto home = useFreshHome();

    // At the design size and on a dense screen (a host scale of 2): the
    // editor decodes the panel it draws at that size and never the other.
    for (const auto scale : { 1.0f, 2.0f })
    {
        juce::SharedResourcePointer<EditorPictures> pictures;
        ASSERT_EQ (pictures->getNumHeld(), 0) << "something else keeps the pictures";
        const auto decodesAtStart = EditorPictures::getNumDecodes();

        // A host's scan: an instance made and destroyed, no editor.
        std::make_unique<QEL::Vardo>().reset();
        EXPECT_EQ (EditorPictures::getNumDecodes(), decodesAtStart);
        EXPECT_EQ (pictures->getNumHeld(), 0);

        // Position 3 is the knob's first key: every other position decodes
        // from it, so it is kept too.
        QEL::Vardo device;
        EXPECT_EQ (pictures->getNumHeld(), 0);
        const int shownFrames[] = { 3, 3, 40, 41, 89, 100, 120, 150, 179 };
        for (int i = 0; i < device.getNumKnobs(); ++i)
            device.getParameterState()
                .getParameter (device.getKnobParameters (i)->parameterID.getParamID())
                ->setValueNotifyingHost ((float) shownFrames[i] / 179.0f + 0.001f);

        // Built, the editor has its switches, menu key, bezel and the knob
        // positions it shows decoded (ahead, on the decoding threads), but
        // no front panel: its size is not known before the first paint.
        std::unique_ptr<QEL::WrappedVardoEditor> editor (dynamic_cast<QEL::WrappedVardoEditor*> (device.createEditor()));
        ASSERT_NE (editor, nullptr);
        pictures->waitUntilIdle();
        std::set<int> positions;
        for (auto* knob : editor->getDeviceEditor().getKnobWidgets())
            positions.insert (LookAndFeelSlider::frameIndex (knob->slider.getValue(), knob->slider.getMinimum(), knob->slider.getMaximum(), 180));
        EXPECT_EQ (positions.size(), 8u);
        for (auto picture : { Picture::switchLit, Picture::switchUnlit, Picture::menu, Picture::menuPressed, Picture::meterBezel })
            EXPECT_TRUE (pictures->holds (picture)) << (int) picture;
        EXPECT_FALSE (pictures->holds (Picture::frontPanel) || pictures->holds (Picture::frontPanel, true));
        EXPECT_EQ (pictures->getNumHeld(), 5 + (int) positions.size());

        editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        EXPECT_EQ (pictures->holds (Picture::frontPanel), scale == 1.0f) << scale;
        EXPECT_EQ (pictures->holds (Picture::frontPanel, true), scale == 2.0f) << scale;
        EXPECT_EQ (EditorPictures::getNumDecodes(), decodesAtStart + pictures->getNumHeld());

        editor.reset();
    }
    home.deleteRecursively();
}

// An editor closed at once, and its instance with it, while the decoding
// threads still work on what it asked for: the cache goes with the last
// instance only once they are done, and the next editor starts afresh.
TEST (ImageManagers, AnEditorClosedWhileItsPicturesDecodeLeavesNothingBehind)
{
    const auto home = useFreshHome();
    for (int round = 0; round < 5; ++round)
    {
        auto device = std::make_unique<QEL::Vardo>();
        for (int i = 0; i < device->getNumKnobs(); ++i)
            device->getParameterState()
                .getParameter (device->getKnobParameters (i)->parameterID.getParamID())
                ->setValueNotifyingHost ((float) (round * 9 + i) / 60.0f);
        std::unique_ptr<juce::AudioProcessorEditor> editor (device->createEditor());
        ASSERT_NE (editor, nullptr);
        editor.reset();
        device.reset();

        juce::SharedResourcePointer<EditorPictures> pictures;
        EXPECT_EQ (pictures->getNumHeld(), 0) << "round " << round;
    }

    // Still whole: the next editor shows its knobs.
    QEL::Vardo device;
    std::unique_ptr<QEL::WrappedVardoEditor> editor (dynamic_cast<QEL::WrappedVardoEditor*> (device.createEditor()));
    ASSERT_NE (editor, nullptr);
    auto* knob = editor->getDeviceEditor().getKnobWidgets()[0];
    const auto shown = knob->createComponentSnapshot (knob->getLocalBounds());
    int opaque = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            opaque += shown.getPixelAt (x, y).getAlpha() == 255 ? 1 : 0;
    EXPECT_GT (opaque, shown.getWidth() * shown.getHeight() / 4) << "the knob was not drawn";
    editor.reset();
    home.deleteRecursively();
}

//==============================================================================
TEST (VardoNeedle, ReadingsMapOntoTheMetersScale)
{
    QEL::VardoMeterNeedle needle;
    struct Case
    {
        float reading, radians, tolerance;
    };
    for (auto c : { Case { -40.0f, -0.66287607f, 1.0e-6f },
                    Case { 0.0f, -0.66287607f, 1.0e-6f },
                    Case { 33.0f, -0.3521f, 1.0e-4f },
                    Case { 64.0f, -0.0852f, 1.0e-4f },
                    Case { 128.0f, 0.2804f, 1.0e-4f },
                    Case { 255.0f, 0.9079203f, 1.0e-6f },
                    Case { 1000.0f, 0.9079203f, 1.0e-6f } })
        EXPECT_NEAR (needle.valueToAngle (c.reading), c.radians, c.tolerance) << "reading " << c.reading;

    const auto rest = needle.getGeometry (188.0f, 96.0f, needle.valueToAngle (0.0f));
    EXPECT_FLOAT_EQ (rest.pivot.x, 94.0f);
    EXPECT_FLOAT_EQ (rest.pivot.y, 124.8f);
    EXPECT_FLOAT_EQ (rest.length, 108.48f);
    EXPECT_NEAR (rest.tip.x, 27.2f, 0.1f);
    EXPECT_NEAR (rest.tip.y, 39.3f, 0.1f);

    const auto full = needle.getGeometry (188.0f, 96.0f, needle.valueToAngle (255.0f));
    EXPECT_NEAR (full.tip.x, 179.5f, 0.1f);
    EXPECT_NEAR (full.tip.y, 58.0f, 0.1f);
}

// Each reduced pixel is the plain average (rounded down) of the source
// pixels it covers: checked against the definition, pixel by pixel, for
// both pixel formats, ratios near 1 and far below, and with the rows shared
// out to other threads.
TEST (SharpPictures, AReducedPictureAveragesTheSourcePixelsEachPixelCovers)
{
    struct Case
    {
        int sourceWidth, sourceHeight, width, height;
        juce::Image::PixelFormat format;
        bool shared;
    };
    for (auto c : { Case { 280, 280, 182, 168, juce::Image::ARGB, false },
                    Case { 493, 90, 463, 76, juce::Image::RGB, false },
                    Case { 300, 200, 37, 11, juce::Image::ARGB, false },
                    Case { 700, 400, 699, 399, juce::Image::RGB, true },
                    Case { 640, 512, 200, 300, juce::Image::ARGB, true } })
    {
        juce::Image source (c.format, c.sourceWidth, c.sourceHeight, true);
        juce::Random random (c.sourceWidth * 7 + c.height);
        for (int y = 0; y < c.sourceHeight; ++y)
            for (int x = 0; x < c.sourceWidth; ++x)
                source.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                                       (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256)));

        std::atomic<int> partsRun { 0 };
        QEL::SharpPictures::ShareWork share;
        if (c.shared)
            share = [&] (int parts, std::function<void (int)> part) {
                std::vector<std::thread> threads;
                for (int i = 0; i < parts; ++i)
                    threads.emplace_back ([&, i] { part (i); ++partsRun; });
                for (auto& t : threads)
                    t.join();
            };
        const auto reduced = QEL::SharpPictures::reduce (source, c.width, c.height, share);
        ASSERT_EQ (reduced.getBounds(), juce::Rectangle<int> (c.width, c.height));
        EXPECT_EQ (partsRun > 1, c.shared) << "the rows were not shared out";

        const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
        const auto sx = (double) c.sourceWidth / c.width, sy = (double) c.sourceHeight / c.height;
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
        {
            const auto y0 = (int) (y * sy), y1 = juce::jmax (y0 + 1, juce::jmin (c.sourceHeight, (int) std::ceil ((y + 1) * sy)));
            for (int x = 0; x < c.width; ++x)
            {
                const auto x0 = (int) (x * sx), x1 = juce::jmax (x0 + 1, juce::jmin (c.sourceWidth, (int) std::ceil ((x + 1) * sx)));
                uint32_t sum[4] = {}, n = 0;
                for (int v = y0; v < y1; ++v)
                {
                    for (int u = x0; u < x1; ++u, ++n)
                    {
                        const auto* p = in.getPixelPointer (u, v);
                        const auto argb = c.format == juce::Image::ARGB;
                        sum[0] += argb ? p[juce::PixelARGB::indexA] : 255u;
                        sum[1] += p[argb ? (int) juce::PixelARGB::indexR : (int) juce::PixelRGB::indexR];
                        sum[2] += p[argb ? (int) juce::PixelARGB::indexG : (int) juce::PixelRGB::indexG];
                        sum[3] += p[argb ? (int) juce::PixelARGB::indexB : (int) juce::PixelRGB::indexB];
                    }
                }
                const auto expected = juce::PixelARGB ((juce::uint8) (sum[0] / n), (juce::uint8) (sum[1] / n), (juce::uint8) (sum[2] / n),
                                                       (juce::uint8) (sum[3] / n));
                const juce::Image::BitmapData out (reduced, x, y, 1, 1);
                wrong += reinterpret_cast<const juce::PixelARGB*> (out.data)->getNativeARGB() != expected.getNativeARGB() ? 1 : 0;
            }
        }
        EXPECT_EQ (wrong, 0) << c.sourceWidth << " x " << c.sourceHeight << " to " << c.width << " x " << c.height;
    }
}

TEST (VUMeter, PaintsNothingWithoutAPicture)
{
    VUMeterComponent meter;
    meter.setBounds (0, 0, 40, 40);
    const auto picture = meter.createComponentSnapshot (meter.getLocalBounds());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (picture.getPixelAt (x, y).getAlpha(), 0);
}

TEST (RepaintRate, LimitFpsIsAFrameRateWithASaneDefault)
{
    struct Case
    {
        juce::var limitFps;
        int intervalMs;
    };
    for (const auto& c : { Case { juce::var(), 100 }, Case { 0, 100 }, Case { -5, 100 }, Case { 10.0, 100 },
                           Case { 4, 250 }, Case { 30, 33 }, Case { 1000, 16 } })
        EXPECT_EQ (QELGenericEditor::repaintIntervalMs (c.limitFps), c.intervalMs) << c.limitFps.toString();
}

//==============================================================================
/** A device with the host's editor open on it. */
class EditorTest : public DeviceFixture
{
protected:
    void open()
    {
        wrapper.reset();
        wrapper.reset (dynamic_cast<QEL::WrappedVardoEditor*> (device->createEditor()));
        ASSERT_NE (wrapper, nullptr);
    }

    QEL::VardoEditor& editor() { return wrapper->getDeviceEditor(); }

    juce::File scaleFile() const { return home.getChildFile (".config/VARDORC.settings"); }

    /** Everything works with or without a unit; only the meter rests without one. */
    void expectPresent (bool present)
    {
        for (auto* knob : editor().getKnobWidgets())
        {
            EXPECT_NEAR (knob->getAlpha(), 1.0f, 0.01f);
            EXPECT_TRUE (knob->isEnabled());
        }
        for (auto* button : editor().getSwitchButtons())
            EXPECT_TRUE (button->isEnabled());
        for (juce::Component* part : { (juce::Component*) &editor().getVUMeter(), (juce::Component*) &editor().getNeedle() })
        {
            EXPECT_NEAR (part->getAlpha(), present ? 1.0f : 0.5f, 0.01f); // kept as a byte
            EXPECT_EQ (part->isEnabled(), present);
        }
        EXPECT_TRUE (editor().getPresetPanel()->isEnabled());
        EXPECT_TRUE (editor().getBackground()->isEnabled());
        EXPECT_TRUE (editor().getMenuButton()->isEnabled());
    }

    /** The unit's override flag for a knob, on its node's child as the feedback path keeps it. */
    void setOverride (juce::ValueTree root, int knob, bool overridden)
    {
        auto node = root.getChildWithProperty ("id", device->getKnobParameters (knob)->parameterID.getParamID());
        ASSERT_TRUE (node.isValid());
        node.getOrCreateChildWithName (QEL::IDs::MANUAL_OVERRIDE, nullptr).setProperty (QEL::IDs::MANUAL_OVERRIDE, overridden, nullptr);
    }

    /** What a knob shows for its flag: lit and locked only while a unit is there to have a hand on it. */
    void expectOverride (int knob, bool flagged)
    {
        const bool lit = flagged && tree()[DEVICE_IP].toString().trim().isNotEmpty();
        auto* widget = editor().getKnobWidgets()[knob];
        EXPECT_EQ (widget->overrideLED.isVisible(), lit) << "knob " << knob;
        EXPECT_EQ (widget->slider.isEnabled(), ! lit) << "knob " << knob;
    }

    std::unique_ptr<QEL::WrappedVardoEditor> wrapper; // goes before the device
};

TEST_F (EditorTest, ChildrenSitAtTheirDesignRectangles)
{
    open();
    auto& e = editor();
    // The panel, and the gain-reduction strip under it (shown by default).
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 2465, 450 + 120));
    EXPECT_TRUE (e.getHistoryStrip().isVisible());
    EXPECT_EQ (e.getHistoryStrip().getBounds(), juce::Rectangle<int> (0, 450, 2465, 120));
    EXPECT_EQ (e.getBackground()->getBounds(), juce::Rectangle<int> (0, 50, 2465, 405));
    EXPECT_EQ (e.getPresetPanel()->getBounds(), juce::Rectangle<int> (80, 0, 1240, 50));
    ASSERT_NE (e.getCompareBar(), nullptr);
    EXPECT_EQ (e.getCompareBar()->getBounds(), juce::Rectangle<int> (1320, 0, 400, 50));
    EXPECT_EQ (e.getStatusLine().getBounds(), juce::Rectangle<int> (1724, 3, 733, 44));
    EXPECT_TRUE (e.getStatusLine().isVisible());
    EXPECT_EQ (e.getMenuButton()->getBounds(), juce::Rectangle<int> (15, 8, 52, 37));
    EXPECT_EQ (e.getVUMeter().getBounds(), juce::Rectangle<int> (1746, 28, 288, 298));
    EXPECT_EQ (e.getNeedle().getBounds(), juce::Rectangle<int> (1797, 89, 188, 96));

    ASSERT_EQ (e.getKnobWidgets().size(), device->getNumKnobs());
    for (int i = 0; i < device->getNumKnobs(); ++i)
        EXPECT_EQ (e.getKnobWidgets()[i]->getBounds(), device->getKnobParameters (i)->bounds);
    ASSERT_EQ (e.getSwitchButtons().size(), device->getNumButtons());
    for (int i = 0; i < device->getNumButtons(); ++i)
        EXPECT_EQ (e.getSwitchButtons()[i]->getBounds(), device->getButtonParameters (i)->bounds);

    // The needle is the top-most child, over the bezel.
    EXPECT_EQ (e.getChildComponent (e.getNumChildComponents() - 1), &e.getNeedle());

    e.setSize (2465, 449 + 120);
    EXPECT_EQ (e.getBackground()->getBounds(), juce::Rectangle<int> (0, 50, 2465, 404));

    // Hidden, the strip gives its height back and the panel stays as it was.
    wrapper->setHistoryShown (false);
    EXPECT_FALSE (e.getHistoryStrip().isVisible());
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 2465, 450));
    EXPECT_EQ (e.getBackground()->getBounds(), juce::Rectangle<int> (0, 50, 2465, 405));
    EXPECT_EQ (e.getVUMeter().getBounds(), juce::Rectangle<int> (1746, 28, 288, 298));
}

// Without a unit the session can be prepared: knobs turn by mouse and by
// key, switches press, presets load. Only the meter and the lamps rest.
TEST_F (EditorTest, WithoutAUnitEverythingWorksButTheMeterAndTheLamps)
{
    ASSERT_TRUE (settle()); // the start-up search found nothing in the tests' network
    ASSERT_TRUE (tree()[DEVICE_IP].toString().trim().isEmpty());
    setOverride (tree(), 2, true); // a flag left from a unit met before
    open();
    expectPresent (false);
    expectOverride (2, true);
    savePng (wrapper->createComponentSnapshot (wrapper->getLocalBounds()), "editor-offline.png");

    auto* knob = editor().getKnobWidgets()[2];
    const auto id = device->getKnobParameters (2)->parameterID.getParamID();
    const auto before = valueOf (id);

    // A drag upwards with the mouse.
    const auto centre = knob->slider.getLocalBounds().getCentre().toFloat();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    knob->slider.mouseDown (juce::MouseEvent (source, centre, {}, 1.0f, 0, 0, 0, 0, &knob->slider, &knob->slider,
                                              juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false));
    const auto to = centre.translated (0.0f, -60.0f);
    knob->slider.mouseDrag (juce::MouseEvent (source, to, juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &knob->slider,
                                              &knob->slider, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, true));
    knob->slider.mouseUp (juce::MouseEvent (source, to, {}, 1.0f, 0, 0, 0, 0, &knob->slider, &knob->slider,
                                            juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, true));
    const auto dragged = valueOf (id);
    EXPECT_GT (dragged, before) << "a drag without a unit did not turn the knob";

    // A key on the knob.
    EXPECT_TRUE (knob->slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_GT (valueOf (id), dragged) << "a key without a unit did not turn the knob";

    // A switch presses.
    auto* bypass = editor().getSwitchButtons().getFirst();
    const auto bypassId = device->getButtonParameters (0)->parameterID.getParamID();
    const auto wasOn = valueOf (bypassId) > 0.5f;
    bypass->triggerClick();
    EXPECT_TRUE (waitFor ([&] { return (valueOf (bypassId) > 0.5f) != wasOn; }, 2000)) << "a switch without a unit did not press";

    // A preset saved and loaded back.
    auto* presets = device->getPresetManager();
    presets->storePreset ("Offline");
    parameter (id)->setValueNotifyingHost (parameter (id)->convertTo0to1 (3.0f));
    presets->loadPreset ("Offline");
    EXPECT_TRUE (waitFor ([&] { return std::abs (valueOf (id) - 3.0f) > 0.5f; }, 2000)) << "the preset did not load";
    expectPresent (false);

    // A unit met: the meter and the lamps come to life.
    tree().setProperty (DEVICE_IP, "127.0.0.9", nullptr);
    expectPresent (true);
    expectOverride (2, true);
    tree().setProperty (DEVICE_IP, "", nullptr);
    expectPresent (false);
    expectOverride (2, true);
}

TEST_F (EditorTest, AnAddressWrittenOffTheMessageThreadIsAppliedOnIt)
{
    tree().setProperty (DEVICE_IP, "127.0.0.9", nullptr);
    open();
    expectPresent (true);

    // A host restores, on its own thread, a project whose chunk names no unit.
    auto restored = tree().createCopy();
    restored.setProperty (DEVICE_IP, " ", nullptr);
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*restored.createXml(), chunk);
    std::thread restorer ([this, &chunk] { device->setStateInformation (chunk.getData(), (int) chunk.getSize()); });
    restorer.join();

    // Nothing was touched from the foreign thread...
    expectPresent (true);
    // ...the message thread catches up.
    ASSERT_TRUE (waitFor ([this] { return ! editor().getVUMeter().isEnabled(); }));
    expectPresent (false);
    ASSERT_TRUE (settle()); // the restore's unit check, before the device goes
}

TEST_F (EditorTest, AReplacedSettingsTreeIsFollowed)
{
    tree().setProperty (DEVICE_IP, "127.0.0.9", nullptr);
    setOverride (tree(), 0, true);
    open();
    expectPresent (true);
    expectOverride (0, true);

    // As a preset load or a host restore swaps the whole tree.
    auto replacement = tree().createCopy();
    replacement.setProperty (DEVICE_IP, " ", nullptr);
    replacement.setProperty (COMP, 200, nullptr);
    replacement.setProperty (QEL::IDs::KNOB_RESOLUTION, 4, nullptr);
    replacement.setProperty (QEL::IDs::BRIGHTNESS_SCREEN_AND_LED, 2.5, nullptr);
    setOverride (replacement, 0, false);
    setOverride (replacement, 3, true);
    auto oldTree = tree();
    device->getParameterState().replaceState (replacement);

    expectPresent (false);
    EXPECT_FLOAT_EQ (editor().getNeedle().getValue(), 200.0f);
    expectOverride (0, false);
    expectOverride (3, true);
    EXPECT_EQ (editor().getKnobWidgets()[1]->slider.getMouseDragSensitivity(), 550);
    EXPECT_EQ (editor().getSettingsSlider (QEL::IDs::BRIGHTNESS_SCREEN_AND_LED)->getShownText(), "2.5");

    // The old tree speaks for nothing any more; the new one does.
    setOverride (oldTree, 5, true);
    expectOverride (5, false);
    setOverride (tree(), 5, true);
    tree().setProperty (DEVICE_IP, "127.0.0.9", nullptr);
    expectPresent (true);
    for (auto [knob, overridden] : { std::pair { 0, false }, std::pair { 3, true }, std::pair { 5, true }, std::pair { 1, false } })
        expectOverride (knob, overridden);
}

// A preset load and a host restore (a chunk) with the editor open: the
// lamps, the knobs' locks and drag, the settings window and the needle's
// rate all come from the new tree, and keep following it.
TEST_F (EditorTest, PresetLoadsAndRestoresReplaceWhatEveryWidgetShows)
{
    struct Route
    {
        const char* name;
        std::function<void (QEL::Vardo&, const juce::ValueTree&)> install;
    };
    const Route routes[] = {
        { "preset load",
          [] (QEL::Vardo& d, const juce::ValueTree& state)
          {
              auto* presets = d.getPresetManager();
              ASSERT_NE (presets, nullptr);
              presets->getFolder().createDirectory();
              ASSERT_TRUE (state.createXml()->writeTo (presets->getFolder().getChildFile ("Replaced.fxb")));
              presets->loadPreset ("Replaced");
          } },
        { "restore from a chunk",
          [] (QEL::Vardo& d, const juce::ValueTree& state)
          {
              juce::MemoryBlock chunk;
              juce::AudioProcessor::copyXmlToBinary (*state.createXml(), chunk);
              d.setStateInformation (chunk.getData(), (int) chunk.getSize());
          } },
    };

    for (const auto& route : routes)
    {
        SCOPED_TRACE (route.name);
        wrapper.reset();
        device.reset();
        device = std::make_unique<QEL::Vardo>();

        // What the new tree holds: knob 3 taken over on the unit, other settings.
        auto incoming = tree().createCopy();
        incoming.setProperty (DEVICE_IP, "127.0.0.9", nullptr);
        setOverride (incoming, 3, true);
        incoming.setProperty (QEL::IDs::KNOB_RESOLUTION, 6, nullptr);
        incoming.setProperty (QEL::IDs::LIMIT_FPS, 30, nullptr);
        incoming.setProperty (QEL::IDs::PLUGIN_SIZE, 5, nullptr);
        incoming.setProperty (QEL::IDs::BRIGHTNESS_SCREEN_AND_LED, 2.25, nullptr);

        // The editor open on a tree where knob 0 is taken over.
        tree().setProperty (DEVICE_IP, "127.0.0.9", nullptr);
        setOverride (tree(), 0, true);
        open();
        expectOverride (0, true);
        auto oldTree = tree();

        route.install (*device, incoming);
        ASSERT_NE (tree(), oldTree) << "the tree was not replaced";

        expectOverride (0, false);
        expectOverride (3, true);
        for (auto* knob : editor().getKnobWidgets())
            EXPECT_EQ (knob->slider.getMouseDragSensitivity(), 700);
        EXPECT_EQ (editor().getNeedle().getRepaintInterval(), 33);
        const std::pair<juce::Identifier, const char*> shown[] = { { QEL::IDs::KNOB_RESOLUTION, "700 px" },
                                                                   { QEL::IDs::LIMIT_FPS, "30 fps" },
                                                                   { QEL::IDs::PLUGIN_SIZE, "50 %" },
                                                                   { QEL::IDs::BRIGHTNESS_SCREEN_AND_LED, "2.25" } };
        for (const auto& [property, text] : shown)
            EXPECT_EQ (editor().getSettingsSlider (property)->getShownText(), text) << property.toString();

        // New overrides and settings in the new tree show; the old tree's do not.
        setOverride (oldTree, 4, true);
        expectOverride (4, false);
        setOverride (tree(), 4, true);
        expectOverride (4, true);
        setOverride (tree(), 3, false);
        expectOverride (3, false);
        tree().setProperty (QEL::IDs::KNOB_RESOLUTION, 2, nullptr);
        EXPECT_TRUE (waitFor ([this] { return editor().getKnobWidgets()[0]->slider.getMouseDragSensitivity() == 400; }));
        EXPECT_EQ (editor().getSettingsSlider (QEL::IDs::KNOB_RESOLUTION)->getShownText(), "400 px");

        // A settings slider writes the new tree.
        editor().getSettingsSlider (QEL::IDs::LIMIT_FPS)->slider.setValue (20.0, juce::sendNotificationSync);
        EXPECT_EQ ((int) tree()[QEL::IDs::LIMIT_FPS], 20);
        EXPECT_EQ ((int) oldTree[QEL::IDs::LIMIT_FPS], 0);

        ASSERT_TRUE (settle()); // the restore's unit check, before the device goes
    }
}

TEST_F (EditorTest, OverrideLampShowsInTheCornerAndLocksTheKnob)
{
    tree().setProperty (DEVICE_IP, "127.0.0.9", nullptr);
    open();
    auto* knob = editor().getKnobWidgets().getFirst();
    const auto id = device->getKnobParameters (0)->parameterID.getParamID();
    auto node = tree().getChildWithProperty ("id", id);
    ASSERT_TRUE (node.isValid());

    // The feedback path keeps the flag on a child of the parameter's node.
    auto flag = node.getOrCreateChildWithName (QEL::IDs::MANUAL_OVERRIDE, nullptr);
    flag.setProperty (QEL::IDs::MANUAL_OVERRIDE, true, nullptr);
    EXPECT_TRUE (knob->overrideLED.isVisible());
    EXPECT_EQ (knob->overrideLED.getBounds(), juce::Rectangle<int> (knob->getWidth() - 12, knob->getHeight() - 12, 10, 10));
    EXPECT_FALSE (knob->slider.isEnabled());

    // The parameter's value moving does not clear it.
    parameter (id)->setValueNotifyingHost (0.3f);
    node.setProperty ("value", 77.0f, nullptr);
    EXPECT_TRUE (knob->overrideLED.isVisible());

    const auto lit = knob->createComponentSnapshot (knob->getLocalBounds());
    EXPECT_EQ (lit.getPixelAt (knob->getWidth() - 7, knob->getHeight() - 7), juce::Colours::red);

    flag.setProperty (QEL::IDs::MANUAL_OVERRIDE, false, nullptr);
    EXPECT_FALSE (knob->overrideLED.isVisible());
    EXPECT_TRUE (knob->slider.isEnabled());
}

TEST_F (EditorTest, OpeningTheEditorKeepsTheStoredBrightnessAndMovingTheSliderWritesIt)
{
    tree().setProperty (QEL::IDs::BRIGHTNESS_SCREEN_AND_LED, 0.7, nullptr);
    open();
    ASSERT_TRUE (handlePendingMessages()); // what opening posted
    EXPECT_DOUBLE_EQ ((double) tree()[QEL::IDs::BRIGHTNESS_SCREEN_AND_LED], 0.7);

    auto* slider = editor().getSettingsSlider (QEL::IDs::BRIGHTNESS_SCREEN_AND_LED);
    ASSERT_NE (slider, nullptr);
    EXPECT_DOUBLE_EQ (slider->slider.getValue(), 0.7);

    slider->slider.setValue (3.0, juce::sendNotificationSync); // as a drag does
    EXPECT_DOUBLE_EQ ((double) tree()[QEL::IDs::BRIGHTNESS_SCREEN_AND_LED], 3.0);

    // A change from elsewhere shows without being written back as something else.
    tree().setProperty (QEL::IDs::BRIGHTNESS_SCREEN_AND_LED, 4.0, nullptr);
    EXPECT_TRUE (waitFor ([&] { return slider->slider.getValue() == 4.0; })) << slider->slider.getValue();
    EXPECT_DOUBLE_EQ ((double) tree()[QEL::IDs::BRIGHTNESS_SCREEN_AND_LED], 4.0);
}

TEST_F (EditorTest, TheNeedleShowsTheStoredReadingAtOnceAndFollowsReadingsFromAnyThread)
{
    tree().setProperty (COMP, 128, nullptr);
    open();
    EXPECT_FLOAT_EQ (editor().getNeedle().getValue(), 128.0f);

    // The needle takes readings from any thread; the tree only on the message thread.
    auto& needle = editor().getNeedle();
    std::atomic<bool> done { false };
    std::thread feedback ([&needle, &done]
                          {
                              for (int i = 0; i <= 254; ++i)
                                  needle.setValue ((float) i);
                              done = true;
                          });
    // Painting while the readings arrive (a data race here shows under the thread sanitizer).
    while (! done)
        needle.createComponentSnapshot (needle.getLocalBounds());
    feedback.join();
    EXPECT_FLOAT_EQ (needle.getValue(), 254.0f);

    // A reading stored in the tree moves it at once.
    tree().setProperty (COMP, 255, nullptr);
    EXPECT_FLOAT_EQ (needle.getValue(), 255.0f);
    const auto full = needle.getGeometry (188.0f, 96.0f, needle.valueToAngle (255.0f));
    const auto picture = needle.createComponentSnapshot (needle.getLocalBounds());
    const auto nearTip = full.pivot + (full.tip - full.pivot) * 0.9f;
    EXPECT_GT (picture.getPixelAt ((int) nearTip.x, (int) nearTip.y).getAlpha(), 100);

    // Other properties leave the needle alone.
    tree().setProperty (QEL::IDs::MOUSE_DRAG, true, nullptr);
    EXPECT_FLOAT_EQ (needle.getValue(), 255.0f);
}

TEST_F (EditorTest, TheWindowFitsTheDisplayAndAChosenScaleIsRemembered)
{
    // Nothing chosen: the largest whole per cent that fits 90 % of this
    // 1280 x 800 display (the width decides: 0.9 x 1280 / 2465 = 0.467),
    // the panel and the gain-reduction strip under it.
    ASSERT_TRUE (usePrivateDisplay (1280, 800));
    open();
    EXPECT_EQ (wrapper->getWidth(), juce::roundToInt (2465 * 0.46));
    EXPECT_EQ (wrapper->getHeight(), juce::roundToInt (570 * 0.46));
    EXPECT_FALSE (scaleFile().existsAsFile()) << "a size nobody chose is not remembered";

    wrapper->setSize (1000, 231);
    EXPECT_EQ (editor().getTransform(), juce::AffineTransform::scale (1000.0f / 2465.0f));
    EXPECT_EQ (editor().getBounds(), juce::Rectangle<int> (0, 0, 2465, 570));

    // A size the user chose opens again.
    wrapper->setSize (1100, 254);
    wrapper.reset();
    ASSERT_TRUE (scaleFile().existsAsFile());
    EXPECT_NEAR (juce::PropertiesFile (scaleFile(), {}).getDoubleValue ("scaleFactor"), 1100.0 / 2465.0, 1.0e-6);
    tree().removeProperty (QEL::IDs::PLUGIN_SIZE, nullptr); // the project's own size would win
    open();
    EXPECT_EQ (wrapper->getWidth(), 1100);

    // One chosen on a larger screen is shrunk to this display's work area, never clipped.
    wrapper.reset();
    tree().removeProperty (QEL::IDs::PLUGIN_SIZE, nullptr);
    {
        juce::PropertiesFile file (scaleFile(), {});
        file.setValue ("scaleFactor", 1.0);
        ASSERT_TRUE (file.save());
    }
    open();
    EXPECT_EQ (wrapper->getWidth(), juce::roundToInt (2465 * 0.51));
    EXPECT_LE (wrapper->getWidth(), 1280);
    EXPECT_DOUBLE_EQ ((double) tree()[QEL::IDs::PLUGIN_SIZE], 5.1) << "the setting shows the real size";
}

TEST_F (EditorTest, SnapshotShowsThePanelAndDimsOnlyTheMeterWithoutAUnit)
{
    tree().setProperty (DEVICE_IP, "127.0.0.9", nullptr);
    tree().setProperty (COMP, 128, nullptr);
    open();
    const auto bright = wrapper->createComponentSnapshot (wrapper->getLocalBounds());
    savePng (bright, "editor.png");

    // Knobs and switches are drawn from caches: a new value must still show.
    const auto knobArea = device->getKnobParameters (0)->bounds;
    const auto switchArea = device->getButtonParameters (0)->bounds;
    parameter (device->getKnobParameters (0)->parameterID.getParamID())->setValueNotifyingHost (1.0f);
    parameter (device->getButtonParameters (0)->parameterID.getParamID())->setValueNotifyingHost (1.0f);
    juce::Image turned;
    const auto shows = [&] (juce::Rectangle<int> area)
    { return ! sameImage (bright.getClippedImage (area), turned.getClippedImage (area)); };
    EXPECT_TRUE (waitFor ([&]
                          {
                              turned = wrapper->createComponentSnapshot (wrapper->getLocalBounds());
                              return shows (knobArea) && shows (switchArea);
                          }))
        << "knob changed: " << shows (knobArea) << ", switch changed: " << shows (switchArea);

    tree().setProperty (DEVICE_IP, " ", nullptr);
    const auto dim = wrapper->createComponentSnapshot (wrapper->getLocalBounds());
    savePng (dim, "editor-no-unit.png");

    // The photograph fills the panel below the preset bar.
    EXPECT_EQ (bright.getPixelAt (5, 20), juce::Colours::black);
    EXPECT_GT (bright.getPixelAt (100, 300).getAlpha(), 250);

    // Without a unit the knobs look as usable as they are; the meter rests, dimmed.
    const auto knobCentre = device->getKnobParameters (0)->bounds.getCentre();
    EXPECT_EQ (turned.getPixelAt (knobCentre.x, knobCentre.y), dim.getPixelAt (knobCentre.x, knobCentre.y));
    const auto meter = editor().getVUMeter().getBounds().reduced (40);
    int dimmed = 0;
    for (int y = meter.getY(); y < meter.getBottom(); y += 8)
        for (int x = meter.getX(); x < meter.getRight(); x += 8)
            dimmed += dim.getPixelAt (x, y) != turned.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (dimmed, 20) << "the meter without a unit looks as live as with one";

    // The needle at 128 is drawn near its expected tip.
    auto& needle = editor().getNeedle();
    const auto g = needle.getGeometry (188.0f, 96.0f, needle.valueToAngle (128.0f));
    const auto p = needle.getPosition().toFloat() + g.pivot + (g.tip - g.pivot) * 0.85f;
    EXPECT_GT (brightness (bright.getPixelAt ((int) p.x, (int) p.y)), 0.6f);
}

TEST_F (EditorTest, TwoInstancesEditorsShareOneDecodedSetOfPictures)
{
    open();
    wrapper->createComponentSnapshot (wrapper->getLocalBounds());
    const auto decodes = EditorPictures::getNumDecodes();

    QEL::Vardo secondDevice;
    std::unique_ptr<QEL::WrappedVardoEditor> second (dynamic_cast<QEL::WrappedVardoEditor*> (secondDevice.createEditor()));
    ASSERT_NE (second, nullptr);
    second->createComponentSnapshot (second->getLocalBounds());
    EXPECT_EQ (EditorPictures::getNumDecodes(), decodes) << "the second editor decoded pictures of its own";

    const auto& a = editor().getImageManager();
    const auto& b = second->getDeviceEditor().getImageManager();
    EXPECT_EQ (&a.getPictures(), &b.getPictures());
    for (const auto& [left, right] : { std::pair { a.getBackgroundImage(), b.getBackgroundImage() },
                                       std::pair { a.getMeterImage (0), b.getMeterImage (0) },
                                       std::pair { a.getSwitchImage (false), b.getSwitchImage (false) },
                                       std::pair { a.getMenuImage (true), b.getMenuImage (true) },
                                       std::pair { a.getKnobFrame (0), b.getKnobFrame (0) } })
    {
        ASSERT_TRUE (left.isValid());
        EXPECT_EQ (left.getPixelData(), right.getPixelData());
    }
}

TEST_F (EditorTest, AKnobShowsTheFrameOfItsNewValue)
{
    tree().setProperty (DEVICE_IP, "127.0.0.9", nullptr);
    open();
    auto* knob = editor().getKnobWidgets()[2];
    auto* knobParameter = parameter (device->getKnobParameters (2)->parameterID.getParamID());

    struct Case
    {
        float value;
        int frame;
    };
    for (auto c : { Case { 128.0f, 89 }, Case { 255.0f, 179 }, Case { 64.0f, 44 }, Case { 0.0f, 0 } })
    {
        juce::Image expected (juce::Image::ARGB, knob->getWidth(), knob->getHeight(), true);
        {
            juce::Graphics g (expected);
            const auto frame = editor().getImageManager().getKnobFrame (c.frame);
            QEL::SharpPictures::draw (g, frame, knob->getLocalBounds().toFloat()); // drawn as the knob draws its pictures
        }

        knobParameter->setValueNotifyingHost (knobParameter->convertTo0to1 (c.value));
        EXPECT_TRUE (waitFor ([&] { return sameImage (knob->createComponentSnapshot (knob->getLocalBounds()), expected); }))
            << "value " << c.value << " shown as " << knob->slider.getValue();
    }
}

namespace
{
    /** How much fine detail a picture holds: the mean step between neighbours. */
    float detail (const juce::Image& image)
    {
        double sum = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 1; x < image.getWidth(); ++x)
                sum += std::abs (image.getPixelAt (x, y).getPerceivedBrightness() - image.getPixelAt (x - 1, y).getPerceivedBrightness());
        return (float) (sum / ((double) image.getHeight() * (image.getWidth() - 1)));
    }
} // namespace

// Above the design size (a dense screen, a larger chosen size) the panel and
// the menu key come from the pictures rendered at twice the design size; at
// the design size nothing of that set is decoded.
TEST_F (EditorTest, AWindowDrawnAboveTheDesignSizeShowsThePicturesRenderedForIt)
{
    tree().setProperty (DEVICE_IP, "127.0.0.9", nullptr);
    open();
    auto& pictures = editor().getImageManager().getPictures();
    editor().createComponentSnapshot (editor().getLocalBounds(), true, 1.0f);
    const auto designBytes = pictures.getBytesHeld();

    const auto dense = editor().createComponentSnapshot (editor().getLocalBounds(), true, 2.0f);
    const auto denseBytes = pictures.getBytesHeld();
    EXPECT_GE (denseBytes - designBytes, (juce::int64) 4930 * 900 * 3) << "the dense front panel was not decoded";

    // The maker's lettering: what the window shows at twice the design size
    // against the design-size panel stretched to it.
    auto* background = editor().getBackground();
    const auto lettering = juce::Rectangle<int> (2080, 80, 300, 120);
    juce::Image stretched (juce::Image::ARGB, background->getWidth() * 2, background->getHeight() * 2, true);
    {
        juce::Graphics g (stretched);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        QEL::SharpPictures::draw (g, editor().getImageManager().getBackgroundImage(), background->getLocalBounds().toFloat());
    }
    const auto shown = dense.getClippedImage ((lettering + background->getPosition()) * 2);
    const auto before = stretched.getClippedImage (lettering * 2);
    EXPECT_GT (detail (shown), 1.3f * detail (before)) << "the panel was drawn from the design-size picture";

    // The knob's positions are rendered for up to 144 % (a window on a
    // 3840-pixel-wide screen at any scale): not stretched there.
    const auto frame = editor().getImageManager().getKnobFrame (0);
    const auto knobBox = editor().getKnobWidgets()[0]->getLocalBounds();
    EXPECT_GE (frame.getWidth(), juce::roundToInt (knobBox.getWidth() * 1.44f));
    EXPECT_GE (frame.getHeight(), juce::roundToInt (knobBox.getHeight() * 1.44f));

    // The menu key is drawn from its dense picture: the same as drawing that one.
    auto* menu = editor().getMenuButton();
    const auto menuAtTwice = menu->createComponentSnapshot (menu->getLocalBounds(), true, 2.0f);
    const auto drawnFrom = [&] (const juce::Image& picture)
    {
        juce::Image image (juce::Image::ARGB, menuAtTwice.getWidth(), menuAtTwice.getHeight(), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        const auto design = editor().getImageManager().getMenuImage (false);
        QEL::SharpPictures::draw (g, design, juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                                 .appliedTo (design.getBounds().toFloat(), menu->getLocalBounds().toFloat()),
                                  [picture] { return picture; });
        return image;
    };
    EXPECT_TRUE (sameImage (menuAtTwice, drawnFrom (editor().getImageManager().getDenseMenuImage (false))));
    EXPECT_FALSE (sameImage (menuAtTwice, drawnFrom (editor().getImageManager().getMenuImage (false))));
}

TEST_F (EditorTest, LimitFpsBoundsTheNeedlesRate)
{
    tree().setProperty (QEL::IDs::LIMIT_FPS, 4, nullptr);
    open();
    EXPECT_EQ (editor().getNeedle().getRepaintInterval(), 250);

    for (auto [fps, interval] : { std::pair { 30, 33 }, std::pair { 0, 100 }, std::pair { 1000, 16 } })
    {
        tree().setProperty (QEL::IDs::LIMIT_FPS, fps, nullptr);
        EXPECT_EQ (editor().getNeedle().getRepaintInterval(), interval) << fps;
    }
}

/** The unit's documents: every knob at 0 and not taken over, but the one at
    `overriddenIndex`. */
juce::String knobsDocument (int overriddenIndex, int overriddenValue)
{
    juce::StringArray entries;
    for (int index = 0; index < QEL::Vardo::numControls; ++index)
        entries.add (index == overriddenIndex ? "[" + juce::String (overriddenValue) + ",0,0,0,1]" : "[0,0,0,0,0]");
    return "{\"knobs\":[" + entries.joinIntoString (",") + "]}";
}

TEST_F (EditorTest, NothingAsksForARepaintWhileTheUnitStreamsAnUnchangedState)
{
    tree().setProperty (DEVICE_IP, "127.0.0.9", nullptr);
    tree().setProperty (COMP, 100, nullptr);
    // The documents below are written into the tree, not received: the
    // processor's watch would call the unit lost after two real seconds (a
    // slow machine's), and that change rightly repaints.
    device->stopTimer();
    open();

    // One datagram's documents, handed to the tree's listeners even when
    // they are the same as the last ones.
    const auto deliver = [this] (const juce::String& knobs, int comp)
    {
        tree().setProperty (QEL::IDs::UDP_JSON_DATA_KNOBS, knobs, nullptr);
        tree().sendPropertyChangeMessage (QEL::IDs::UDP_JSON_DATA_KNOBS);
        tree().setProperty (QEL::IDs::UDP_JSON_DATA_COMP, "{\"comp\":" + juce::String (comp) + "}", nullptr);
        tree().sendPropertyChangeMessage (QEL::IDs::UDP_JSON_DATA_COMP);
    };

    // The unit takes the first knob over (control "1", the first widget): its lamp lights.
    const auto knobs = knobsDocument (1, 200);
    auto& overridden = *editor().getKnobWidgets()[0];
    deliver (knobs, 100);
    ASSERT_TRUE (waitFor ([&] { return overridden.overrideLED.isVisible(); }));
    ASSERT_TRUE (runPostedMessages());

    // Every repaint in the editor passes through its own counter.
    auto* everything = new RepaintCounter (editor());
    auto* needle = new RepaintCounter (editor().getNeedle());
    std::vector<RepaintCounter*> knobCounters;
    for (auto* knob : editor().getKnobWidgets())
        knobCounters.push_back (new RepaintCounter (*knob));
    for (auto* counter : { everything, needle }) // installing one repaints
        counter->repaints = 0;
    for (auto* counter : knobCounters)
        counter->repaints = 0;

    // Half a second of the same datagrams, 50 a second: longer than a
    // frame at any LIMIT_FPS.
    for (int datagram = 0; datagram < 25; ++datagram)
    {
        deliver (knobs, 100);
        pumpMessages (20);
    }
    ASSERT_TRUE (runPostedMessages());

    EXPECT_EQ (everything->repaints, 0);
    EXPECT_EQ (needle->repaints, 0);
    for (size_t i = 0; i < knobCounters.size(); ++i)
        EXPECT_EQ (knobCounters[i]->repaints, 0) << "knob " << i;
    EXPECT_TRUE (overridden.overrideLED.isVisible());

    // What changes asks for its own repaint: a knob turned, a new reading.
    parameter (device->getKnobParameters (1)->parameterID.getParamID())->setValueNotifyingHost (0.5f);
    EXPECT_TRUE (waitFor ([&] { return knobCounters[1]->repaints > 0; }));
    deliver (knobs, 180);
    EXPECT_TRUE (waitFor ([&] { return needle->repaints > 0; }));
    EXPECT_EQ (knobCounters[2]->repaints, 0);
}
} // namespace vardo::test

namespace vardo::test
{
// A picture drawn smaller than it was rendered is reduced by averaging the
// pixels each one covers: a fine pattern turns into its mean grey instead
// of aliasing into stripes, and the reduced picture is made once per size.
TEST (SharpPictures, AReducedPictureAveragesWhatEachPixelCovers)
{
    juce::Image stripes (juce::Image::ARGB, 400, 100, true);
    for (int x = 0; x < 400; ++x)
        for (int y = 0; y < 100; ++y)
            stripes.setPixelAt (x, y, x % 2 == 0 ? juce::Colours::white : juce::Colours::black);

    const auto reduced = QEL::SharpPictures::reduce (stripes, 100, 25);
    ASSERT_EQ (reduced.getWidth(), 100);
    for (int x = 0; x < 100; x += 7)
    {
        const auto p = reduced.getPixelAt (x, 12);
        EXPECT_NEAR (p.getRed(), 127, 1) << "at " << x;
        EXPECT_EQ (p.getAlpha(), 255);
    }

    juce::Image target (juce::Image::ARGB, 100, 25, true);
    juce::Graphics g (target);
    const auto before = QEL::SharpPictures::getNumCached();
    QEL::SharpPictures::draw (g, stripes, { 0.0f, 0.0f, 100.0f, 25.0f });
    QEL::SharpPictures::draw (g, stripes, { 0.0f, 0.0f, 100.0f, 25.0f });
    EXPECT_LE (QEL::SharpPictures::getNumCached(), before + 1);
    EXPECT_NEAR (target.getPixelAt (50, 12).getRed(), 127, 2) << "drawn one to one from the reduced picture";
}

// Pictures come and go with the instances, and a new one may take the memory
// of one gone: what is drawn is always the new picture's own pixels.
TEST (SharpPictures, APictureInTheMemoryOfOneGoneIsDrawnFromItsOwnPixels)
{
    for (int round = 0; round < 8; ++round)
    {
        const auto colour = round % 2 == 0 ? juce::Colours::red : juce::Colours::blue;
        for (auto picture : { QEL::SharpPictures::makeImage (juce::Image::ARGB, 280, 280), juce::Image (juce::Image::ARGB, 280, 280, false) })
        {
            picture.clear (picture.getBounds(), colour);
            juce::Image target (juce::Image::ARGB, 100, 100, true);
            {
                juce::Graphics g (target);
                QEL::SharpPictures::draw (g, picture, { 0.0f, 0.0f, 100.0f, 100.0f });
            }
            EXPECT_EQ (target.getPixelAt (50, 50), colour) << "round " << round;
        }
    }
}

// A picture with a dense version is drawn from it only where the design
// picture would be stretched; the dense one is not even asked for otherwise.
TEST (SharpPictures, TheDensePictureIsUsedOnlyWhereTheDesignOneWouldBeStretched)
{
    juce::Image design (juce::Image::ARGB, 100, 25, true), dense (juce::Image::ARGB, 200, 50, true);
    design.clear (design.getBounds(), juce::Colours::red);
    dense.clear (dense.getBounds(), juce::Colours::blue);
    int asked = 0;
    const auto source = [&] { ++asked; return dense; };

    struct Case
    {
        float scale;
        bool dense;
    };
    for (auto c : { Case { 1.0f, false }, Case { 0.5f, false }, Case { 1.4f, true }, Case { 2.0f, true } })
    {
        asked = 0;
        juce::Image target (juce::Image::ARGB, 200, 50, true);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (c.scale));
        QEL::SharpPictures::draw (g, design, { 0.0f, 0.0f, 100.0f, 25.0f }, source);
        EXPECT_EQ (asked > 0, c.dense) << "at scale " << c.scale;
        EXPECT_EQ (target.getPixelAt (10, 5).getBlue() > 200, c.dense) << "at scale " << c.scale;
    }

    // Without a dense version, or when it cannot be had, the design picture is stretched.
    juce::Image target (juce::Image::ARGB, 200, 50, true);
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    QEL::SharpPictures::draw (g, design, { 0.0f, 0.0f, 100.0f, 25.0f }, [] { return juce::Image(); });
    EXPECT_GT (target.getPixelAt (10, 5).getRed(), 200);
}
} // namespace vardo::test
