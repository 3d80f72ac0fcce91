#pragma once

#include <cstdint>

// The VST 2.4 binary interface with its standard numbers, written out on
// purpose (a plug-in built on placeholder values would not answer them).
// Shared by the host tests and the load benchmark; no framework, no test
// library.
namespace vardo::test::vst2
{
    struct Effect;
    using Dispatcher = intptr_t (*) (Effect*, int32_t, int32_t, intptr_t, void*, float);
    using Process = void (*) (Effect*, float**, float**, int32_t);
    using SetParameter = void (*) (Effect*, int32_t, float);
    using GetParameter = float (*) (Effect*, int32_t);
    using HostCallback = intptr_t (*) (Effect*, int32_t, int32_t, intptr_t, void*, float);

    // The VST 2.4 AEffect layout.
    struct Effect
    {
        int32_t magic;
        Dispatcher dispatcher;
        Process process;
        SetParameter setParameter;
        GetParameter getParameter;
        int32_t numPrograms, numParams, numInputs, numOutputs, flags;
        intptr_t resvd1, resvd2;
        int32_t initialDelay, realQualities, offQualities;
        float ioRatio;
        void *object, *user;
        int32_t uniqueID, version;
        Process processReplacing;
        void* processDoubleReplacing;
        char future[56];
    };

    /** The editor's rectangle, as effEditGetRect hands it out. */
    struct Rect
    {
        int16_t top, left, bottom, right;
    };

    enum Opcode : int32_t
    {
        effOpen = 0, effClose = 1, effGetParamDisplay = 7, effGetParamName = 8, effSetSampleRate = 10, effSetBlockSize = 11,
        effMainsChanged = 12, effEditGetRect = 13, effEditClose = 15, effEditIdle = 19, effGetChunk = 23,
        effSetChunk = 24, effString2Parameter = 27, effGetPlugCategory = 35, effSetSpeakerArrangement = 42, effSetBypass = 44, effGetEffectName = 45, effGetVendorString = 47,
        effGetProductString = 48, effGetVendorVersion = 49, effCanDo = 51, effGetTailSize = 52, effGetVstVersion = 58,
        effGetNumMidiInputChannels = 78, effGetNumMidiOutputChannels = 79
    };

    // What a host asks for with effSetSpeakerArrangement.
    struct SpeakerProperties
    {
        float azimuth, elevation, radius, reserved;
        char name[64];
        int32_t type;
        char future[28];
    };

    struct SpeakerArrangement
    {
        int32_t type, numChannels;
        SpeakerProperties speakers[8];
    };

    constexpr int32_t speakerArrMono = 0, speakerArrStereo = 1;

    constexpr int32_t effFlagsHasEditor = 1 << 0, effFlagsCanReplacing = 1 << 4, effFlagsProgramChunks = 1 << 5;

    inline intptr_t dispatch (Effect& effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                              void* ptr = nullptr, float opt = 0.0f)
    {
        return effect.dispatcher (&effect, opcode, index, value, ptr, opt);
    }
} // namespace vardo::test::vst2
