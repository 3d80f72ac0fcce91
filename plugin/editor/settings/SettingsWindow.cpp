#include "SettingsWindow.h"

//==============================================================================
SettingsWindow::SettingsWindow (juce::Component& editorToOpenOver)
    : juce::DocumentWindow ("Settings", juce::Colours::darkslategrey, juce::DocumentWindow::allButtons, false),
      editor (editorToOpenOver)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);

    // The content fills the window, not the other way round: the tabs start empty.
    tabs = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    setContentNonOwned (tabs.get(), false);
    setSize (400, 300);
}

SettingsWindow::~SettingsWindow()
{
    clearContentComponent();
    tabs.reset();
}

void SettingsWindow::closeButtonPressed()
{
    setVisible (false);
}

void SettingsWindow::addPage (const juce::String& name, juce::Component& page)
{
    tabs->addTab (name, juce::Colours::darkslategrey, &page, false);
}

void SettingsWindow::showWindow()
{
    if (onShow != nullptr)
        onShow();

    if (! isVisible())
    {
        // Over the editor, whatever its scale; kept on the editor's screen.
        // A host that keeps its plug-in windows on top gets this one on top too.
        if (auto* editorWindow = editor.getTopLevelComponent(); editorWindow != nullptr && editorWindow->isAlwaysOnTop())
            setAlwaysOnTop (true);
        centreAroundComponent (&editor, getWidth(), getHeight());
    }

    if (! isOnDesktop())
        addToDesktop();

    setVisible (true);
    toFront (true);
}
