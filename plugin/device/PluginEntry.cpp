#include "Vardo.h"

// The framework's format wrappers create one device per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QEL::Vardo();
}
