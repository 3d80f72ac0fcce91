/*
 * Connects the settings tree to the computer's unit directory. The constructor binds the Values to
 * tree properties, listens to the tree, joins the directory and tells it the bound unit. Stream
 * threads then call takeStreamDatagram, which checks the sender against address snapshots under a
 * spin lock and passes the unit's datagrams to acceptDatagram. acceptDatagram frames each datagram
 * and posts the documents and the status through latest-wins mailboxes. On the message thread,
 * applyHandedOver writes them to the tree, and tree changes refresh the snapshots and the
 * directory binding.
 */
#include "UDPReceiver.h"

#include <qel_debug/qel_debug.h>

namespace QEL
{
UDPReceiver::UDPReceiver (juce::AudioProcessorValueTreeState& parameterState, std::shared_ptr<UnitDirectory> directoryToUse)
    : tree (parameterState.state), directory (std::move (directoryToUse))
{
    QEL_ASSERT_MESSAGE_THREAD;
    // The weak reference's shared part is made here, on the message thread,
    // so posting from the stream threads only ever reads it.
    juce::WeakReference<UDPReceiver> { this };

    // connected starts false, so the first "Receiving data" status counts as a change in
    // setConnectionStatus.
    connected = false;
    bindValues (tree);
    tree.setProperty (IDs::MANUAL_OVERRIDE, false, nullptr);
    tree.addListener (this);
    // member identifies this receiver in every later update and in leave.
    member = directory->join (*this, firstInServingProcess);
    // Runs after bindValues, so the directory gets the serial, addresses and port already read
    // from the tree.
    tellDirectory();
}

UDPReceiver::~UDPReceiver()
{
    QEL_ASSERT_MESSAGE_THREAD;
    // Set first, so stream-thread calls to takeStreamDatagram and postStatus return at once while
    // the receiver is being taken apart.
    leaving = true;
    tree.removeListener (this);
    // After this no stream thread is inside takeStreamDatagram.
    directory->leave (member);
}

// Each Value refers to a property of `t`. The snapshots are refreshed at the end so they match the
// tree now bound.
void UDPReceiver::bindValues (juce::ValueTree& t)
{
    devicePort.referTo (t.getPropertyAsValue (IDs::DEVICE_PORT, nullptr));
    deviceIp.referTo (t.getPropertyAsValue (IDs::DEVICE_IP, nullptr));
    lastDeviceIp.referTo (t.getPropertyAsValue (IDs::LAST_DEVICE_IP, nullptr));
    serial.referTo (t.getPropertyAsValue (IDs::SERIAL, nullptr));
    knobsJson.referTo (t.getPropertyAsValue (IDs::UDP_JSON_DATA_KNOBS, nullptr));
    compJson.referTo (t.getPropertyAsValue (IDs::UDP_JSON_DATA_COMP, nullptr));
    manualOverride.referTo (t.getPropertyAsValue (IDs::MANUAL_OVERRIDE, nullptr));
    pluginInit.referTo (t.getPropertyAsValue (IDs::PLUGIN_INIT, nullptr));
    refreshSnapshots();
}

void UDPReceiver::refreshSnapshots()
{
    // A failed port request (-1, 0) leaves the listener on the unit's port.
    if (const int port = devicePort.getValue(); port > 0 && port <= 65535)
        listenPort = port;

    // Trimmed before the spin lock is taken, so the lock covers only the two assignments.
    const auto address = deviceIp.toString().trim();
    const auto lastAddress = lastDeviceIp.toString().trim();
    // The stream threads compare against these strings under the same lock, so they never see one
    // address half written.
    const juce::SpinLock::ScopedLockType sl (addressLock);
    addressFromMessageThread = address;
    lastAddressFromMessageThread = lastAddress;
}

void UDPReceiver::tellDirectory()
{
    UnitDirectory::Binding binding;
    binding.serial = serial.toString();
    binding.address = deviceIp.toString().trim();
    binding.lastAddress = lastDeviceIp.toString().trim();
    // The directory gets listenPort rather than DEVICE_PORT, so a failed port value never replaces
    // the last valid one.
    binding.port = listenPort;
    directory->update (member, binding);
}

bool UDPReceiver::isListening() const
{
    // Before any valid port arrives, listenPort is 0 and nothing is listened on.
    if (listenPort <= 0)
        return false;
    return directory->getRole() == UnitDirectory::Role::guest || directory->holdsStreamPort (listenPort);
}

//==============================================================================
bool UDPReceiver::frameDatagram (const juce::String& text, juce::String& knobs, juce::String& comp)
{
    // Only the first "]]," counts. For a match at 8, knobs takes characters 0 to 9 and comp starts
    // at 12: the comma and the character after it are both skipped.
    const auto k = text.indexOf ("]],");
    if (k < 0)
        return false;

    knobs = text.substring (0, k + 2) + "}\"";
    comp = "{" + text.substring (k + 4);
    return true;
}

void UDPReceiver::takeStreamDatagram (const char* data, int size, const juce::String& sender)
{
    if (leaving.load())
        return;

    {
        const juce::SpinLock::ScopedLockType sl (addressLock);
        if (sender != addressFromMessageThread)
        {
            if (sender == lastAddressFromMessageThread)
                ++heardFromLastAddress;
            return;
        }
    }

    // Clamped to bufferSize - 1, which is 65535 bytes at most.
    acceptDatagram (data, juce::jmin (size, bufferSize - 1), sender);
}

void UDPReceiver::acceptDatagram (const char* data, int size, const juce::String& sender)
{
    // Malformed UTF-8 from the network must not reach the framework's String.
    const auto text = textFromUtf8Bytes (data, size > 0 ? (size_t) size : 0);
    Documents documents;
    documents.sender = sender;
    if (frameDatagram (text, documents.knobs, documents.comp))
    {
        // One wake-up per batch: a flood replaces the documents waiting in
        // the mailbox instead of queueing a message per datagram.
        if (documentsToMessageThread.post (std::move (documents)))
            Threads::postToMessageThread (*this, [] (UDPReceiver& r) { r.applyHandedOver(); });
    }
    // Counted even when framing fails, because the status below is still posted.
    ++datagramsAccepted;

    postStatus (true, "Receiving data");
}

void UDPReceiver::postStatus (bool isConnected, const juce::String& reason)
{
    if (leaving.load())
        return;

    if (statusToMessageThread.post ({ isConnected, reason }))
        Threads::postToMessageThread (*this, [] (UDPReceiver& r) { r.applyHandedOver(); });
}

//==============================================================================
void UDPReceiver::applyHandedOver()
{
    QEL_ASSERT_MESSAGE_THREAD;

    // A datagram read before the unit changed is the previous unit's.
    if (auto documents = documentsToMessageThread.take(); documents && (documents->sender.isEmpty() || documents->sender == deviceIp.toString()))
    {
        // An empty sender, as from a direct acceptDatagram call without one, is accepted whatever
        // the address.
        knobsJson = documents->knobs;
        compJson = documents->comp;
    }

    // One call drains both mailboxes, so a message posted for one of them may find the other
    // already empty.
    if (auto status = statusToMessageThread.take())
        setConnectionStatus (status->isConnected, status->reason);
}

void UDPReceiver::setConnectionStatus (bool isConnected, const juce::String& reason)
{
    // A repeated status is ignored, so the reason changes only when the connected state flips.
    if ((bool) connected.getValue() == isConnected)
        return;

    connected = isConnected;
    // connected is bound to UDP_CONNECTED only in valueTreeRedirected, so the property is also
    // written directly.
    tree.setProperty (IDs::UDP_CONNECTED, isConnected, nullptr);
    tree.setProperty (IDs::UDP_CONNECTION_REASON, reason, nullptr);
}

//==============================================================================
void UDPReceiver::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    QEL_ASSERT_MESSAGE_THREAD;

    if (property == IDs::DEVICE_PORT || property == IDs::DEVICE_IP || property == IDs::LAST_DEVICE_IP
        || property == IDs::SERIAL)
    {
        refreshSnapshots();
        tellDirectory();

        // No valid port has been taken yet, so the receiver reports that it cannot listen.
        if (property == IDs::DEVICE_IP && listenPort <= 0)
            postStatus (false, "Invalid IP or Port");
    }
}

void UDPReceiver::valueTreeRedirected (juce::ValueTree& newTree)
{
    QEL_ASSERT_MESSAGE_THREAD;
    bindValues (newTree);
    // connected is rebound here, unlike the Values that bindValues handles.
    connected.referTo (newTree.getPropertyAsValue (IDs::UDP_CONNECTED, nullptr));
    // A restored tree names the unit's port: listened on, as for a port set.
    tellDirectory();
}
} // namespace QEL
