#include "RemoteApp.h"

namespace QEL
{
RemoteApp::RemoteApp()
{
    // The framework's Standalone kept its settings here: the same file.
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #else
    options.folderName = "";
   #endif
    appProperties.setStorageParameters (options);
}

const juce::String RemoteApp::getApplicationName()
{
    return juce::CharPointer_UTF8 (JucePlugin_Name);
}

const juce::String RemoteApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

void RemoteApp::initialise (const juce::String&)
{
    auto* settings = appProperties.getUserSettings();
    window = std::make_unique<RemoteWindow> (getApplicationName(), *settings);
    window->onClose = [] { juce::JUCEApplicationBase::quit(); };
    window->setVisible (true);
}

void RemoteApp::shutdown()
{
    window.reset();
    appProperties.saveIfNeeded();
}

void RemoteApp::systemRequestedQuit()
{
    if (window != nullptr)
        window->saveSession();

    // Open dialogs close first; then the program ends.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, []
                                     {
                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                             app->systemRequestedQuit();
                                     });
        return;
    }
    quit();
}
} // namespace QEL

// The framework's Standalone entry point creates this in place of its own
// player (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP).
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new QEL::RemoteApp();
}
