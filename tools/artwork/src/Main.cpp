/*
 * Command-line entry for the artwork tool: it collects the arguments, answers help, then
 * dispatches on the first argument. --check runs before the typefaces are loaded; every other
 * command needs them and stops with status 2 if loading fails. --preview composes one picture from
 * a fresh render, and anything else is taken as a render into a folder, named either after
 * --render or on its own. Exit status is 0 on success, 1 when a check or a write fails and 2 for
 * bad usage.
 */
#include "ArtworkChecker.h"
#include "ArtworkSet.h"
#include "PreviewComposer.h"
#include "Typefaces.h"

#include <iostream>

namespace
{
    void printUsage()
    {
        std::cout << "usage: vardo-artwork --render DIR            render every editor picture into DIR\n"
                     "       vardo-artwork --check DIR             verify the pictures in DIR\n"
                     "       vardo-artwork --check-deterministic DIR\n"
                     "                                             render twice below DIR and compare\n"
                     "       vardo-artwork --preview FILE [READING]\n"
                     "                                             compose the editor's face into FILE,\n"
                     "                                             the meter at READING (0..255)\n";
    }

    // Relative paths resolve against the working directory; an absolute path is kept as given.
    juce::File argumentFile (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        printUsage();
        // Asking for help succeeds; calling with no arguments at all counts as a usage error.
        return args.isEmpty() ? 2 : 0;
    }

    const auto command = args[0];

    if (command == "--check")
    {
        if (args.size() != 2)
        {
            printUsage();
            return 2;
        }

        return artwork::ArtworkChecker::checkFolder (argumentFile (args[1])) == 0 ? 0 : 1;
    }

    juce::String error;

    if (! artwork::Typefaces::load (error))
    {
        std::cerr << "vardo-artwork: " << error << std::endl;
        return 2;
    }

    if (command == "--check-deterministic")
    {
        if (args.size() != 2)
        {
            printUsage();
            return 2;
        }

        return artwork::ArtworkChecker::checkDeterministic (argumentFile (args[1])) == 0 ? 0 : 1;
    }

    if (command == "--preview")
    {
        if (args.size() < 2 || args.size() > 3)
        {
            printUsage();
            return 2;
        }

        // Without a reading the meter sits at 128, mid-scale; text that is not a number reads as
        // 0.
        const auto reading = args.size() == 3 ? args[2].getFloatValue() : 128.0f;
        const auto preview = artwork::PreviewComposer::compose (artwork::ArtworkSet::renderAll (false), reading);

        if (! artwork::ArtworkSet::writePng (preview, argumentFile (args[1]), error))
        {
            std::cerr << "vardo-artwork: " << error << std::endl;
            return 1;
        }

        return 0;
    }

    // After --render the folder is the second argument; otherwise the first argument is the folder
    // itself. A missing second argument reads as an empty string and fails the check below. So
    // does an unknown dash option or any extra argument.
    const auto folder = command == "--render" ? args[1] : command;

    if (folder.isEmpty() || folder.startsWith ("-") || args.size() > (command == "--render" ? 2 : 1))
    {
        printUsage();
        return 2;
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::cout << "vardo-artwork: rendering into " << argumentFile (folder).getFullPathName() << std::endl;

    if (! artwork::ArtworkSet::writeAll (argumentFile (folder), true, error))
    {
        std::cerr << "vardo-artwork: " << error << std::endl;
        return 1;
    }

    std::cout << "vardo-artwork: done in " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start) << " ms"
              << std::endl;
    return 0;
}
