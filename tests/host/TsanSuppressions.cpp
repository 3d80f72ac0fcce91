// Races that ThreadSanitizer finds inside the framework, not in the plug-in's
// own code, when a host drives the built plug-ins (read only by TSan builds):
// - the framework's VST2 hosting code in this test host is not ready for host
//   callbacks that a plug-in makes from its own message thread while the host
//   is still setting the instance up;
// - the framework's VST2 client wrapper keeps its bypass state in a plain bool
//   that the bypass parameter writes and the audio callback reads; the unit's
//   feedback moves that parameter from the message thread;
// - the framework's VST3 client wrapper keeps the controller's parameter values
//   unguarded: a host setting the component state from its thread meets the
//   plug-in's message thread passing a value the unit sent;
// - the framework's VST3 hosting likewise takes a plug-in's edits from the
//   plug-in's own message thread into a parameter queue it is still setting up;
// - the framework's VST3 client wrapper answers a processor change (the
//   plug-in's host display update once it has found its unit, on its message
//   thread) by walking the controller's parameter list, which the host reads
//   from its own thread at the same time; and it keeps the flag that marks
//   a host's state load in progress in a plain bool, which its parameter
//   listener reads when a restored state reaches the parameters on the
//   plug-in's message thread;
// - the framework's message-manager lock destroys its event on the waiting
//   thread's stack while the message thread may still be signalling it (the
//   VST3 wrapper takes that lock when the host disconnects the component);
// - the framework's X11 code asks a child process whether dark mode is on
//   when the first editor creates the desktop, and closes its pipe while
//   another thread's descriptor use is unordered with it.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:juce::VSTPluginInstance::handleCallback\n"
           "race:juce::VSTPluginInstance::initialiseEffect\n"
           "race:juce_VSTPluginFormat.cpp\n"
           "race:JuceVSTWrapper::parameterValueChanged\n"
           "race:juce::JuceVST3EditController::Param::setNormalized\n"
           "race:juce::EditControllerParameterDispatcher::push\n"
           "race:juce::JuceVST3EditController::audioProcessorChanged\n"
           "race:juce::JuceVST3EditController::audioProcessorParameterChanged\n"
           "race:juce::MessageManager::Lock\n"
           "race:juce::XWindowSystem::isDarkModeActive\n";
}
