#pragma once

#include "RemoteWindow.h"

namespace QEL
{
//==============================================================================
/** The Standalone program: one RemoteWindow, its session and place kept in
    the settings file the framework's Standalone used ("Vardo RC.settings" in
    ~/.config on Linux, %APPDATA% on Windows), so a session of an earlier
    version opens. It opens no audio or MIDI device.

    Threads: message thread. Created by the framework's entry point.
*/
class RemoteApp : public juce::JUCEApplication
{
public:
    RemoteApp();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<RemoteWindow> window;
};
} // namespace QEL
