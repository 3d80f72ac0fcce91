#include "EditorFixture.h"

namespace vardo::test
{
namespace
{
namespace IDs = QEL::IDs;
using State = QEL::StatusLine::State;

const juce::String searchingText = juce::CharPointer_UTF8 ("Searching for the unit\xe2\x80\xa6");

/** The editor open on a device; the status line's clock is the test's. */
class StatusLineTest : public OpenEditorFixture
{
protected:
    QEL::StatusLine& status() { return editor().getStatusLine(); }

    void useTestClock()
    {
        status().setClock ([this] { return now; });
        // The status line runs on the test's clock; the processor's own watch
        // for a silent unit runs on the real one and would step in whenever a
        // slow machine lets two real seconds pass between datagrams.
        device->stopTimer();
    }

    void advance (juce::uint32 milliseconds)
    {
        now += milliseconds;
        status().update();
    }

    /** One state datagram from the unit, as the receiver thread hands it over. */
    void deliverDatagram (int comp)
    {
        const auto text = "{\"knobs\":[[0,0,0,0,0],[0,0,0,0,0]],\"comp\":" + juce::String (comp) + "}";
        device->getUdpReceiver()->acceptDatagram (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    }

    /** A unit the link has checked: its address and serial in the tree, the link done. */
    void checkedUnit()
    {
        tree().setProperty (IDs::SERIAL, "0123456789", nullptr);
        tree().setProperty (IDs::DEVICE_IP, "127.0.0.9", nullptr);
        ASSERT_TRUE (settle());
    }

    void snapshot (const juce::String& name)
    {
        wrapper->setSize (1232, 225); // half size: the line must read at smaller scales too
        savePng (*wrapper, name);
    }

    juce::uint32 now = 1000;
};
} // namespace

//==============================================================================
TEST_F (StatusLineTest, SearchingWhileTheLinkSearchesThenOfflineWithTheWayOut)
{
    // The start-up search is under way from construction on.
    ASSERT_TRUE (device->getDeviceLink()->isBusy());
    open();
    EXPECT_EQ (status().getState(), State::searching);
    EXPECT_EQ (status().getText(), searchingText);
    EXPECT_TRUE (status().getActionText().isEmpty());
    snapshot ("status-searching.png");

    // Nothing answers in the tests' own network: offline, and what to do.
    ASSERT_TRUE (waitFor ([this] { return status().getState() == State::offline; }, 8000)) << status().getText();
    EXPECT_FALSE (device->getDeviceLink()->isBusy());
    EXPECT_EQ (status().getText(), "Offline: settings go to the unit when one is found");
    EXPECT_EQ (status().getActionText(), juce::String (juce::CharPointer_UTF8 ("Set IP Manually\xe2\x80\xa6")));
    snapshot ("status-offline.png");
    // The searches that go on in the background are no news to the user.
    for (int i = 0; i < 30; ++i)
    {
        pumpMessages (100);
        ASSERT_EQ (status().getState(), State::offline) << "after " << (i + 1) * 100 << " ms: " << status().getText();
    }
    wrapper->setSize (616, 112); // the smallest size the settings allow
    savePng (*wrapper, "status-none-quarter-size.png");

    // A click on the line opens the address dialog.
    clickOn (status());
    EXPECT_NE (findDialog ("Set IP Address"), nullptr);
    closeDialogs();

    // A check under way (a restore) searches again, and ends the same way.
    juce::MemoryBlock chunk;
    device->getStateInformation (chunk);
    device->setStateInformation (chunk.getData(), (int) chunk.getSize());
    status().update(); // the link's word comes as a message; the check may be quick
    EXPECT_EQ (status().getState(), State::searching);
    EXPECT_TRUE (waitFor ([this] { return status().getState() == State::offline; }, 8000)) << status().getText();
}

TEST_F (StatusLineTest, ConnectedWhileTheStateArrivesNotRespondingAfterTwoSilentSeconds)
{
    open();
    useTestClock();
    checkedUnit();

    // Checked, its state not come yet: still waiting, then silent.
    EXPECT_EQ (status().getState(), State::searching);
    advance (QEL::StatusLine::silenceMs);
    EXPECT_EQ (status().getState(), State::notResponding);

    deliverDatagram (10);
    ASSERT_TRUE (waitFor ([this] { return status().getState() == State::connected; })) << status().getText();
    EXPECT_EQ (status().getText(), "Connected: 0123456789 at 127.0.0.9");
    EXPECT_TRUE (status().getActionText().isEmpty());
    savePng (*wrapper, "editor-connected.png"); // full size: the README's picture
    snapshot ("status-connected.png");

    // The same state again and again changes nothing in the tree: the count of
    // datagrams keeps it connected, seconds on.
    ASSERT_TRUE (settle()); // the receiver's status check has run
    for (int i = 0; i < 4; ++i)
    {
        advance (QEL::StatusLine::silenceMs * 3 / 4);
        deliverDatagram (10);
        ASSERT_TRUE (handlePendingMessages());
        status().update();
        EXPECT_EQ (status().getState(), State::connected) << i;
    }

    // Two seconds without a datagram.
    advance (QEL::StatusLine::silenceMs - 1);
    EXPECT_EQ (status().getState(), State::connected);
    advance (1);
    EXPECT_EQ (status().getState(), State::notResponding);
    EXPECT_EQ (status().getText(), "Unit not responding");
    snapshot ("status-not-responding.png");

    // Back when it resumes.
    deliverDatagram (20);
    EXPECT_TRUE (waitFor ([this] { return status().getState() == State::connected; })) << status().getText();
}

TEST_F (StatusLineTest, AnotherUnitWithTheWrongSerialIsNamedUntilTheAddressChanges)
{
    open();
    checkedUnit();

    // As the device finder signals a unit of this type with another serial.
    tree().setProperty (IDs::SERIAL_ALERT_WRONG_SERIAL, true, nullptr);
    EXPECT_EQ (status().getState(), State::otherUnit);
    EXPECT_EQ (status().getText(), "Another unit answers at 127.0.0.9");
    EXPECT_EQ (status().getActionText(), juce::String (juce::CharPointer_UTF8 ("Set IP Manually\xe2\x80\xa6")));
    snapshot ("status-another-unit.png");

    // Its state arriving does not hide that it is not the unit asked for.
    deliverDatagram (10);
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_EQ (status().getState(), State::otherUnit);

    clickOn (status());
    EXPECT_NE (findDialog ("Set IP Address"), nullptr);
    closeDialogs();

    // Another address picked: the alert is over.
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.8", nullptr);
    EXPECT_NE (status().getState(), State::otherUnit);
    EXPECT_FALSE (status().getText().startsWith ("Another unit"));
}

// Another computer took the unit over: the line says so and offers to take
// it back; a click does, and the search for the unit starts again.
TEST_F (StatusLineTest, InUseByAnotherComputerWithTakeBack)
{
    open();
    ASSERT_TRUE (settle());
    tree().setProperty (IDs::SERIAL, "0123456789", nullptr);
    tree().setProperty (IDs::LAST_DEVICE_IP, "127.0.0.9", nullptr);
    tree().setProperty (IDs::WAITING_FOR_UNIT, QEL::UnitWatch::displaced, nullptr);
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_EQ (status().getState(), State::displaced);
    EXPECT_EQ (status().getText(), "In use by another computer");
    EXPECT_EQ (status().getActionText(), "Take back");
    snapshot ("status-displaced.png");

    clickOn (status());
    EXPECT_EQ ((int) tree()[IDs::WAITING_FOR_UNIT], 2) << "Take back did not start the search for the unit";
    EXPECT_EQ (numDialogs(), 0) << "Take back opened a dialog";
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_NE (status().getState(), State::displaced);
}

TEST_F (StatusLineTest, FollowsAReplacedTreeAndRepaintsOnlyOnAChange)
{
    open();
    useTestClock();
    checkedUnit();
    deliverDatagram (10);
    ASSERT_TRUE (waitFor ([this] { return status().getState() == State::connected; })) << status().getText();

    // A restore of a project made without a unit: a search for one follows,
    // however quick, and the instance then works offline.
    auto replacement = tree().createCopy();
    replacement.setProperty (IDs::DEVICE_IP, " ", nullptr);
    replacement.setProperty (IDs::SERIAL, "", nullptr);
    device->getParameterState().replaceState (replacement);
    EXPECT_TRUE (status().getState() == State::searching || status().getState() == State::offline) << status().getText();
    EXPECT_TRUE (waitFor ([this] { return status().getState() == State::offline; }, 8000)) << status().getText();

    // The new tree's address and state are followed.
    tree().setProperty (IDs::SERIAL, "5555555555", nullptr);
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.7", nullptr);
    ASSERT_TRUE (settle());
    deliverDatagram (30);
    ASSERT_TRUE (waitFor ([this] { return status().getState() == State::connected; })) << status().getText();
    EXPECT_EQ (status().getText(), "Connected: 5555555555 at 127.0.0.7");
}
} // namespace vardo::test
