/*
 * Hosts the plug-in's processor and editor in a window that opens no audio device. The constructor
 * creates the processor, restores the last session from the settings as base64 bytes, shows the
 * editor as non-owned content and then puts the window back where it was. The Options button opens
 * a popup whose result leads to a save, load or new-session flow; each flow finishes in an async
 * callback that holds a weak reference, so a window already gone is not touched. Border drags go
 * through EditorLimits, which hands only the inner area to the editor's own constrainer. Teardown
 * removes the editor before the processor and detaches the constrainer last.
 */
#include "RemoteWindow.h"

#include "QELDevice.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <qel_debug/qel_debug.h>

namespace QEL
{
namespace
{
// Keys in the settings: the session bytes as base64 and the window's last top-left corner.
// Renaming them leaves what is already stored unread.
const juce::String sessionKey ("filterState"), windowXKey ("windowX"), windowYKey ("windowY");
} // namespace

//==============================================================================
/** A drag on the window's border or corner asks the editor's own limits and
    aspect ratio, with the title bar and borders around them. */
struct RemoteWindow::EditorLimits : public juce::ComponentBoundsConstrainer
{
    // The window owns this object through `limits` and clears its constrainer in its destructor,
    // so the window outlives the reference.
    explicit EditorLimits (RemoteWindow& w) : window (w) {}

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limitsArea,
                      bool stretchingTop, bool stretchingLeft, bool stretchingBottom, bool stretchingRight) override
    {
        auto* editor = window.getEditor();
        // With no editor, or an editor without a constrainer, the base class's own checks apply.
        auto* inner = editor != nullptr ? editor->getConstrainer() : nullptr;
        if (inner == nullptr)
        {
            juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limitsArea, stretchingTop, stretchingLeft, stretchingBottom, stretchingRight);
            return;
        }

        // The border is the title bar and content border, plus the native frame when the system
        // draws one. The editor's constrainer must see only its own area.
        auto border = window.getContentComponentBorder();
        if (auto* peer = window.getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                border = frame->addedTo (border);

        // Example: a 30-pixel title bar and a drag to 600 by 430 give the editor 600 by 400 to
        // check. It may answer 600 by 420 (say, for its aspect ratio), and the window becomes 600
        // by 450.
        const auto requested = bounds;
        border.subtractFrom (bounds);
        // The previous bounds lose the same border, so the editor compares its own size with its
        // own size.
        inner->checkBounds (bounds, border.subtractedFrom (previous), limitsArea, stretchingTop, stretchingLeft, stretchingBottom, stretchingRight);
        border.addTo (bounds);
        // The editor's check may move the rectangle; only its size is kept, and the position is
        // settled by the edge rules below.
        bounds = bounds.withPosition (requested.getPosition());

        // The edge not dragged stays where it was.
        if (stretchingTop && ! stretchingBottom)
            bounds = bounds.withBottomY (previous.getBottom());
        if (! stretchingTop && stretchingBottom)
            bounds = bounds.withY (previous.getY());
        // Example: a window spanning x 100 to 700, dragged by its left edge and narrowed by the
        // editor to 500 wide, keeps its right edge at 700 and starts at 200.
        if (stretchingLeft && ! stretchingRight)
            bounds = bounds.withRightX (previous.getRight());
        if (! stretchingLeft && stretchingRight)
            bounds = bounds.withX (previous.getX());
    }

    RemoteWindow& window;
};

//==============================================================================
RemoteWindow::RemoteWindow (const juce::String& title, juce::PropertySet& settingsToUse)
    : juce::DocumentWindow (title,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      settings (settingsToUse),
      limits (std::make_unique<EditorLimits> (*this))
{
    QEL_ASSERT_MESSAGE_THREAD;
    juce::WeakReference<RemoteWindow> { this };

    // The window only points at the constrainer; `limits` owns it.
    setConstrainer (limits.get());
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    // Called on Component itself, so the button is a child of the window and sits over the title
    // bar (placed in resized()) rather than going in as content.
    juce::Component::addAndMakeVisible (optionsButton);
    // The menu opens on press, as title-bar menus do.
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this]
    {
        // The menu answers later, when the window may already be gone.
        juce::WeakReference<RemoteWindow> self (this);
        createOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                                           [self] (int result)
                                           {
                                               if (self != nullptr)
                                                   self->handleOptionsResult (result);
                                           });
    };

    // Both the restore below and the editor need the processor first.
    createProcessor();

    // The session of the last run, as the framework's Standalone kept it.
    juce::MemoryBlock saved;
    // An empty, missing or undecodable value leaves the new processor at its defaults.
    if (saved.fromBase64Encoding (settings.getValue (sessionKey)) && saved.getSize() > 0)
        processor->setStateInformation (saved.getData(), (int) saved.getSize());

    // The editor comes first: placeOnScreen uses the size the editor gives the window.
    showEditor();
    placeOnScreen();
}

RemoteWindow::~RemoteWindow()
{
    QEL_ASSERT_MESSAGE_THREAD;
    // The position is kept here, so each way the window closes stores it.
    settings.setValue (windowXKey, getX());
    settings.setValue (windowYKey, getY());
    // The chooser goes before the processor its callbacks would read; those callbacks also check
    // their weak reference.
    chooser.reset();
    // The editor refers to the processor, so it goes first; the constrainer is detached before
    // `limits` is destroyed with the members.
    removeEditor();
    processor.reset();
    setConstrainer (nullptr);
}

//==============================================================================
void RemoteWindow::createProcessor()
{
    // The standalone wrapper type lets the processor know it runs without a host.
    processor = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone);
}

void RemoteWindow::showEditor()
{
    // createEditorIfNeeded gives null when the plug-in has no editor; the window then stays empty.
    editor.reset (processor->createEditorIfNeeded());
    if (editor == nullptr)
        return;
    // The window takes the editor's size, now and whenever the editor changes it.
    setContentNonOwned (editor.get(), true);
    // The false leaves out the corner resizer, so resizing is done by the borders, which go
    // through EditorLimits.
    setResizable (editor->isResizable(), false);
}

void RemoteWindow::removeEditor()
{
    if (editor == nullptr)
        return;
    // The content is cleared first so the window holds no pointer to an editor about to be
    // deleted, and the processor is told before the deletion so it drops its active editor.
    clearContentComponent();
    processor->editorBeingDeleted (editor.get());
    editor.reset();
}

void RemoteWindow::placeOnScreen()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto width = getWidth(), height = getHeight();
    // Marks a position that was never stored; the sentinel lies far off any screen.
    constexpr int none = -100000;
    const auto x = settings.getIntValue (windowXKey, none), y = settings.getIntValue (windowYKey, none);

    // Where it was, as long as a screen shows it there; else centred.
    if (x != none && y != none)
        if (auto* display = displays.getDisplayForRect (juce::Rectangle<int> (x, y, width, height)))
        {
            const auto area = display->userArea;
            // The stored corner is clamped into that display's usable area. Example: a 1920 by
            // 1040 area, an 800-wide window and a stored x of 1500 give x 1120. A window wider
            // than the area is put at the area's left edge by the jmax.
            setBounds (juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - width), x),
                       juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - height), y),
                       width, height);
            return;
        }

    // A first run, or a stored place no display shows, centres the window on the primary display.
    if (auto* display = displays.getPrimaryDisplay())
        setBounds (juce::Rectangle<int> (width, height).withCentre (display->userArea.getCentre()));
}

void RemoteWindow::saveSession()
{
    QEL_ASSERT_MESSAGE_THREAD;
    // No processor, nothing to store; the settings keep what they had.
    if (processor == nullptr)
        return;
    juce::MemoryBlock data;
    processor->getStateInformation (data);
    // Stored as base64, the form the constructor reads back.
    settings.setValue (sessionKey, data.toBase64Encoding());
}

bool RemoteWindow::loadSession (const juce::MemoryBlock& data)
{
    QEL_ASSERT_MESSAGE_THREAD;
    // Only a session of this plug-in: anything else would be ignored by the
    // processor, and the user left wondering.
    const auto xml = QELDevice::decodeChunk (data.getData(), (int) data.getSize());
    // decodeChunk gives null for bytes that are no chunk at all; a chunk whose root tag is not the
    // processor's name (compared without case) is refused as well. On refusal the processor is
    // left untouched.
    if (xml == nullptr || processor == nullptr || ! xml->getTagName().equalsIgnoreCase (processor->getName()))
        return false;
    // The raw bytes are passed on, not the decoded XML: the processor reads its own chunk format.
    processor->setStateInformation (data.getData(), (int) data.getSize());
    return true;
}

//==============================================================================
juce::PopupMenu RemoteWindow::createOptionsMenu() const
{
    juce::PopupMenu menu;
    // The item ids come from OptionsItem and are above zero, because the menu answers 0 when it is
    // dismissed.
    menu.addItem (saveSessionItem, juce::String (juce::CharPointer_UTF8 ("Save Session\xe2\x80\xa6")));
    menu.addItem (loadSessionItem, juce::String (juce::CharPointer_UTF8 ("Load Session\xe2\x80\xa6")));
    menu.addSeparator();
    menu.addItem (newSessionItem, juce::String (juce::CharPointer_UTF8 ("New Session\xe2\x80\xa6")));
    return menu;
}

void RemoteWindow::handleOptionsResult (int result)
{
    switch (result)
    {
        case saveSessionItem: askToSave(); break;
        case loadSessionItem: askToLoad(); break;
        case newSessionItem: askForNewSession(); break;
        // Zero, a dismissed menu, lands here.
        default: break;
    }
}

void RemoteWindow::showProblem (const juce::String& title, const juce::String& message)
{
    // Asynchronous, so the chooser callbacks that call it return at once.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

void RemoteWindow::askToSave()
{
    // The chooser is kept as a member so it lives while it is open; a new request replaces an
    // earlier one. Save and load share "lastStateFile" as their starting place.
    chooser = std::make_unique<juce::FileChooser> ("Save Session", juce::File (settings.getValue ("lastStateFile")), "*");
    juce::WeakReference<RemoteWindow> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [self] (const juce::FileChooser& fc)
                          {
                              // A cancelled chooser gives an empty File.
                              if (self == nullptr || fc.getResult() == juce::File())
                                  return;
                              self->settings.setValue ("lastStateFile", fc.getResult().getFullPathName());
                              juce::MemoryBlock data;
                              // The state is taken when the file is chosen, not when the menu was
                              // used.
                              self->processor->getStateInformation (data);
                              // The file holds the raw state bytes, the form loadSession takes.
                              if (! fc.getResult().replaceWithData (data.getData(), data.getSize()))
                                  showProblem ("Save Session", "The session could not be written to " + fc.getResult().getFullPathName() + ".");
                          });
}

void RemoteWindow::askToLoad()
{
    chooser = std::make_unique<juce::FileChooser> ("Load Session", juce::File (settings.getValue ("lastStateFile")), "*");
    juce::WeakReference<RemoteWindow> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [self] (const juce::FileChooser& fc)
                          {
                              if (self == nullptr || fc.getResult() == juce::File())
                                  return;
                              // The path is kept even when the file then proves unreadable, so the
                              // next chooser starts next to it.
                              self->settings.setValue ("lastStateFile", fc.getResult().getFullPathName());
                              juce::MemoryBlock data;
                              if (! fc.getResult().loadFileAsData (data))
                                  showProblem ("Load Session", "The file " + fc.getResult().getFullPathName() + " could not be read.");
                              else if (! self->loadSession (data))
                                  showProblem ("Load Session", "The file holds no Vardo RC session. Nothing was changed.");
                          });
}

void RemoteWindow::askForNewSession()
{
    juce::WeakReference<RemoteWindow> self (this);
    // The box answers 1 for its first button and 0 for Cancel.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "New Session",
                                        "Start a new session? The controls go back to their defaults and the plug-in "
                                        "looks for a unit afresh. Save the session first to keep it.",
                                        "New Session", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([self] (int answer)
                                                                             {
                                                                                 if (self == nullptr || answer == 0)
                                                                                     return;
                                                                                 // The editor goes before the processor it refers to;
                                                                                 // the stored session is removed so the defaults are
                                                                                 // what remains until the next save.
                                                                                 self->removeEditor();
                                                                                 self->processor.reset();
                                                                                 self->settings.removeValue (sessionKey);
                                                                                 // A fresh processor with default values, and an
                                                                                 // editor for it; setContentNonOwned resizes the
                                                                                 // window to the new editor in place.
                                                                                 self->createProcessor();
                                                                                 self->showEditor();
                                                                             }));
}

//==============================================================================
void RemoteWindow::closeButtonPressed()
{
    // The session is written before onClose, which quits the app.
    saveSession();
    if (onClose != nullptr)
        onClose();
}

void RemoteWindow::resized()
{
    juce::DocumentWindow::resized();
    // At the title bar's left, as tall as the bar less 8 pixels, never under 10.
    optionsButton.setBounds (8, 6, 60, juce::jmax (10, getTitleBarHeight() - 8));
}
} // namespace QEL
