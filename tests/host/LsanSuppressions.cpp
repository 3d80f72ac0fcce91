// Leaks that LeakSanitizer finds inside the framework, not in the plug-in's
// own code, when a host drives the built plug-ins (read only by ASan builds):
// - the framework's VST2 hosting asks X for the children of its editor window
//   to find the plug-in's view and never frees the list X hands back.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:XQueryTree\n";
}
