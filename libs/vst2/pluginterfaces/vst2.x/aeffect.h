// VST 2.4 compatible declarations for the framework, built on Debian's FST headers.
//
// FST gives every constant it has not identified a placeholder (100000 + a line
// number, or 0 for flags) and declares VstSpeakerArrangement with an open
// array. A plug-in or host built on those would speak numbers no real host
// understands and mis-size speaker arrangements. Here the placeholders are moved
// out of the way and the standard VST 2.4 values are declared under the real
// names; the speaker arrangement gets the standard room for eight speakers.
//
// The framework includes this file inside its own namespace, so everything here
// is declared in that namespace too.
#pragma once

// Each name below appears three times in this file. It is renamed here before FST's header is
// read, so FST's own declaration of it compiles as fstPlaceholder_<name>; it is undefined again
// right after the include; and it is declared with its standard value further down. Drop one of
// the three and the build or the name breaks. Without the rename, FST's declaration and ours share
// a name. Without the undef, our declaration is itself renamed onto FST's. Without our
// declaration, the plain name no longer exists. These first entries are the host opcodes.
#define audioMasterCloseWindow fstPlaceholder_audioMasterCloseWindow
#define audioMasterOpenWindow fstPlaceholder_audioMasterOpenWindow
#define audioMasterSetIcon fstPlaceholder_audioMasterSetIcon
#define audioMasterUpdateDisplay fstPlaceholder_audioMasterUpdateDisplay
#define audioMasterGetParameterQuantization fstPlaceholder_audioMasterGetParameterQuantization
#define audioMasterGetNumAutomatableParameters fstPlaceholder_audioMasterGetNumAutomatableParameters
#define audioMasterGetAutomationState fstPlaceholder_audioMasterGetAutomationState
#define audioMasterGetInputLatency fstPlaceholder_audioMasterGetInputLatency
#define audioMasterGetOutputLatency fstPlaceholder_audioMasterGetOutputLatency
#define audioMasterGetDirectory fstPlaceholder_audioMasterGetDirectory
#define audioMasterGetLanguage fstPlaceholder_audioMasterGetLanguage
#define audioMasterGetOutputSpeakerArrangement fstPlaceholder_audioMasterGetOutputSpeakerArrangement
#define audioMasterOfflineGetCurrentMetaPass fstPlaceholder_audioMasterOfflineGetCurrentMetaPass
#define audioMasterOfflineGetCurrentPass fstPlaceholder_audioMasterOfflineGetCurrentPass
#define audioMasterOfflineRead fstPlaceholder_audioMasterOfflineRead
#define audioMasterOfflineStart fstPlaceholder_audioMasterOfflineStart
#define audioMasterOfflineWrite fstPlaceholder_audioMasterOfflineWrite
#define audioMasterGetNextPlug fstPlaceholder_audioMasterGetNextPlug
#define audioMasterGetPreviousPlug fstPlaceholder_audioMasterGetPreviousPlug
#define audioMasterIdle fstPlaceholder_audioMasterIdle
#define audioMasterNeedIdle fstPlaceholder_audioMasterNeedIdle
#define audioMasterIOChanged fstPlaceholder_audioMasterIOChanged
#define audioMasterPinConnected fstPlaceholder_audioMasterPinConnected
#define audioMasterSetOutputSampleRate fstPlaceholder_audioMasterSetOutputSampleRate
#define audioMasterSetTime fstPlaceholder_audioMasterSetTime
#define audioMasterWillReplaceOrAccumulate fstPlaceholder_audioMasterWillReplaceOrAccumulate
#define audioMasterVendorSpecific fstPlaceholder_audioMasterVendorSpecific
#define audioMasterOpenFileSelector fstPlaceholder_audioMasterOpenFileSelector
#define audioMasterCloseFileSelector fstPlaceholder_audioMasterCloseFileSelector
#define audioMasterEditFile fstPlaceholder_audioMasterEditFile
#define audioMasterGetChunkFile fstPlaceholder_audioMasterGetChunkFile
#define audioMasterGetInputSpeakerArrangement fstPlaceholder_audioMasterGetInputSpeakerArrangement
// Plug-in opcodes run from here to effEndSetProgram; below they are given type t_fstPluginOpcode
// instead of t_fstHostOpcode.
#define effKeysRequired fstPlaceholder_effKeysRequired
#define effEditDraw fstPlaceholder_effEditDraw
#define effEditMouse fstPlaceholder_effEditMouse
#define effEditSleep fstPlaceholder_effEditSleep
#define effEditTop fstPlaceholder_effEditTop
#define effGetNumMidiInputChannels fstPlaceholder_effGetNumMidiInputChannels
#define effGetNumMidiOutputChannels fstPlaceholder_effGetNumMidiOutputChannels
#define effSetBypass fstPlaceholder_effSetBypass
#define effGetTailSize fstPlaceholder_effGetTailSize
#define effConnectInput fstPlaceholder_effConnectInput
#define effConnectOutput fstPlaceholder_effConnectOutput
#define effIdle fstPlaceholder_effIdle
#define effBeginSetProgram fstPlaceholder_effBeginSetProgram
#define effEndSetProgram fstPlaceholder_effEndSetProgram
// Arrangement types come next, then, from kSpeakerC on, single speaker positions; both groups are
// typed t_fstSpeakerArrangementType below.
#define kSpeakerArrStereoSurround fstPlaceholder_kSpeakerArrStereoSurround
#define kSpeakerArrStereoCenter fstPlaceholder_kSpeakerArrStereoCenter
#define kSpeakerArrStereoSide fstPlaceholder_kSpeakerArrStereoSide
#define kSpeakerArrStereoCLfe fstPlaceholder_kSpeakerArrStereoCLfe
#define kSpeakerArr30Cine fstPlaceholder_kSpeakerArr30Cine
#define kSpeakerArr30Music fstPlaceholder_kSpeakerArr30Music
#define kSpeakerArr31Cine fstPlaceholder_kSpeakerArr31Cine
#define kSpeakerArr31Music fstPlaceholder_kSpeakerArr31Music
#define kSpeakerArr40Cine fstPlaceholder_kSpeakerArr40Cine
#define kSpeakerArr40Music fstPlaceholder_kSpeakerArr40Music
#define kSpeakerArr41Cine fstPlaceholder_kSpeakerArr41Cine
#define kSpeakerArr41Music fstPlaceholder_kSpeakerArr41Music
#define kSpeakerArr50 fstPlaceholder_kSpeakerArr50
#define kSpeakerArr51 fstPlaceholder_kSpeakerArr51
#define kSpeakerArr60Cine fstPlaceholder_kSpeakerArr60Cine
#define kSpeakerArr60Music fstPlaceholder_kSpeakerArr60Music
#define kSpeakerArr61Cine fstPlaceholder_kSpeakerArr61Cine
#define kSpeakerArr61Music fstPlaceholder_kSpeakerArr61Music
#define kSpeakerArr70Cine fstPlaceholder_kSpeakerArr70Cine
#define kSpeakerArr70Music fstPlaceholder_kSpeakerArr70Music
#define kSpeakerArr71Cine fstPlaceholder_kSpeakerArr71Cine
#define kSpeakerArr71Music fstPlaceholder_kSpeakerArr71Music
#define kSpeakerArr80Cine fstPlaceholder_kSpeakerArr80Cine
#define kSpeakerArr80Music fstPlaceholder_kSpeakerArr80Music
#define kSpeakerArr81Cine fstPlaceholder_kSpeakerArr81Cine
#define kSpeakerArr81Music fstPlaceholder_kSpeakerArr81Music
// The renames apply only to text read after them, so FST's header must be read for the first time
// at the include below for these names to land on the placeholders.
#define kSpeakerC fstPlaceholder_kSpeakerC
#define kSpeakerLfe fstPlaceholder_kSpeakerLfe
#define kSpeakerLs fstPlaceholder_kSpeakerLs
#define kSpeakerRs fstPlaceholder_kSpeakerRs
#define kSpeakerLc fstPlaceholder_kSpeakerLc
#define kSpeakerRc fstPlaceholder_kSpeakerRc
#define kSpeakerS fstPlaceholder_kSpeakerS
#define kSpeakerSl fstPlaceholder_kSpeakerSl
#define kSpeakerSr fstPlaceholder_kSpeakerSr
#define kSpeakerTm fstPlaceholder_kSpeakerTm
#define kSpeakerTfl fstPlaceholder_kSpeakerTfl
#define kSpeakerTfc fstPlaceholder_kSpeakerTfc
#define kSpeakerTfr fstPlaceholder_kSpeakerTfr
#define kSpeakerTrl fstPlaceholder_kSpeakerTrl
#define kSpeakerTrc fstPlaceholder_kSpeakerTrc
#define kSpeakerTrr fstPlaceholder_kSpeakerTrr
#define kSpeakerLfe2 fstPlaceholder_kSpeakerLfe2
#define kSpeakerUndefined fstPlaceholder_kSpeakerUndefined
// SMPTE frame-rate codes, declared below as t_fstSmpteFrameRates.
#define kVstSmpte24fps fstPlaceholder_kVstSmpte24fps
#define kVstSmpte25fps fstPlaceholder_kVstSmpte25fps
#define kVstSmpte2997fps fstPlaceholder_kVstSmpte2997fps
#define kVstSmpte30fps fstPlaceholder_kVstSmpte30fps
#define kVstSmpte2997dfps fstPlaceholder_kVstSmpte2997dfps
#define kVstSmpte30dfps fstPlaceholder_kVstSmpte30dfps
#define kVstSmpteFilm16mm fstPlaceholder_kVstSmpteFilm16mm
#define kVstSmpteFilm35mm fstPlaceholder_kVstSmpteFilm35mm
#define kVstSmpte239fps fstPlaceholder_kVstSmpte239fps
#define kVstSmpte249fps fstPlaceholder_kVstSmpte249fps
#define kVstSmpte599fps fstPlaceholder_kVstSmpte599fps
#define kVstSmpte60fps fstPlaceholder_kVstSmpte60fps
// The automation-state and pin flags are renamed like the rest but declared below as plain int,
// not as an FST enum type, so they can be combined with | and stored in int fields without casts.
#define kVstAutomationWriting fstPlaceholder_kVstAutomationWriting
#define kVstAutomationReading fstPlaceholder_kVstAutomationReading
#define kVstAutomationUnsupported fstPlaceholder_kVstAutomationUnsupported
#define kVstPinIsActive fstPlaceholder_kVstPinIsActive
#define kVstPinIsStereo fstPlaceholder_kVstPinIsStereo
#define kVstPinUseSpeaker fstPlaceholder_kVstPinUseSpeaker
// FST's speaker arrangement compiles as fstOpenVstSpeakerArrangement, leaving the real name to the
// fixed-size struct below. Any FST declaration that names this type now refers to FST's layout,
// not to ours.
#define VstSpeakerArrangement fstOpenVstSpeakerArrangement
// FST's pin properties compile as fstShortVstPinProperties; code using the plain name gets the
// struct declared below. As with the speaker arrangement, any FST declaration mentioning the type
// means FST's renamed layout.
#define VstPinProperties fstShortVstPinProperties
// FST marks its open questions with #warning (and deprecates what it does not
// know yet) only for GNU-like compilers; they are not ours to answer, and the
// C++ front end ignores a diagnostic pragma for #warning. Hide the compiler's
// name from FST while it is read.
#pragma push_macro("__GNUC__")
#pragma push_macro("__clang__")
#undef __GNUC__
#undef __clang__
#include <pluginterfaces/fst/aeffect.h>
#pragma pop_macro("__clang__")
#pragma pop_macro("__GNUC__")
#undef audioMasterCloseWindow
#undef audioMasterOpenWindow
#undef audioMasterSetIcon
#undef audioMasterUpdateDisplay
#undef audioMasterGetParameterQuantization
#undef audioMasterGetNumAutomatableParameters
#undef audioMasterGetAutomationState
#undef audioMasterGetInputLatency
#undef audioMasterGetOutputLatency
#undef audioMasterGetDirectory
#undef audioMasterGetLanguage
#undef audioMasterGetOutputSpeakerArrangement
#undef audioMasterOfflineGetCurrentMetaPass
#undef audioMasterOfflineGetCurrentPass
#undef audioMasterOfflineRead
#undef audioMasterOfflineStart
#undef audioMasterOfflineWrite
#undef audioMasterGetNextPlug
#undef audioMasterGetPreviousPlug
#undef audioMasterIdle
#undef audioMasterNeedIdle
#undef audioMasterIOChanged
#undef audioMasterPinConnected
#undef audioMasterSetOutputSampleRate
#undef audioMasterSetTime
#undef audioMasterWillReplaceOrAccumulate
#undef audioMasterVendorSpecific
#undef audioMasterOpenFileSelector
#undef audioMasterCloseFileSelector
#undef audioMasterEditFile
#undef audioMasterGetChunkFile
#undef audioMasterGetInputSpeakerArrangement
#undef effKeysRequired
#undef effEditDraw
#undef effEditMouse
#undef effEditSleep
#undef effEditTop
#undef effGetNumMidiInputChannels
#undef effGetNumMidiOutputChannels
#undef effSetBypass
#undef effGetTailSize
#undef effConnectInput
#undef effConnectOutput
#undef effIdle
#undef effBeginSetProgram
#undef effEndSetProgram
#undef kSpeakerArrStereoSurround
#undef kSpeakerArrStereoCenter
#undef kSpeakerArrStereoSide
#undef kSpeakerArrStereoCLfe
#undef kSpeakerArr30Cine
#undef kSpeakerArr30Music
#undef kSpeakerArr31Cine
#undef kSpeakerArr31Music
#undef kSpeakerArr40Cine
#undef kSpeakerArr40Music
#undef kSpeakerArr41Cine
#undef kSpeakerArr41Music
#undef kSpeakerArr50
#undef kSpeakerArr51
#undef kSpeakerArr60Cine
#undef kSpeakerArr60Music
#undef kSpeakerArr61Cine
#undef kSpeakerArr61Music
#undef kSpeakerArr70Cine
#undef kSpeakerArr70Music
#undef kSpeakerArr71Cine
#undef kSpeakerArr71Music
#undef kSpeakerArr80Cine
#undef kSpeakerArr80Music
#undef kSpeakerArr81Cine
#undef kSpeakerArr81Music
#undef kSpeakerC
#undef kSpeakerLfe
#undef kSpeakerLs
#undef kSpeakerRs
#undef kSpeakerLc
#undef kSpeakerRc
#undef kSpeakerS
#undef kSpeakerSl
#undef kSpeakerSr
#undef kSpeakerTm
#undef kSpeakerTfl
#undef kSpeakerTfc
#undef kSpeakerTfr
#undef kSpeakerTrl
#undef kSpeakerTrc
#undef kSpeakerTrr
#undef kSpeakerLfe2
#undef kSpeakerUndefined
#undef kVstSmpte24fps
#undef kVstSmpte25fps
#undef kVstSmpte2997fps
#undef kVstSmpte30fps
#undef kVstSmpte2997dfps
#undef kVstSmpte30dfps
#undef kVstSmpteFilm16mm
#undef kVstSmpteFilm35mm
#undef kVstSmpte239fps
#undef kVstSmpte249fps
#undef kVstSmpte599fps
#undef kVstSmpte60fps
#undef kVstAutomationWriting
#undef kVstAutomationReading
#undef kVstAutomationUnsupported
#undef kVstPinIsActive
#undef kVstPinIsStereo
#undef kVstPinUseSpeaker
#undef VstSpeakerArrangement
#undef VstPinProperties

// The standard layout ends in 48 spare bytes; writers rely on them (the
// framework writes one byte past shortLabel).
struct VstPinProperties
{
    // With a 4-byte int the offsets are: label 0, flags 64, arrangementType 68, shortLabel 72,
    // future 80. That makes 128 bytes with no padding, since every field starts on a multiple of
    // 4.
    char label[64];
    // Typed int to match the plain-int pin flags at the end of this file; for example
    // kVstPinIsActive | kVstPinIsStereo stores 3 without a cast.
    int flags;
    int arrangementType;
    // Eight bytes. The write one past its end lands in future[0] at offset 80, so future must stay
    // directly after this field.
    char shortLabel[8];
    // Nothing here reads these bytes, but dropping them shrinks the struct to 80 bytes, and the
    // write past shortLabel would then fall outside it.
    char future[48];
};

// Fixed size, so sizeof, copying and arrays of this struct work, which a struct ending in an open
// array does not allow.
struct VstSpeakerArrangement
{
    int type;
    // Only speakers[0] to speakers[7] exist, so any loop over numChannels entries must stop at 8,
    // whatever this field holds.
    int numChannels;
    // VstSpeakerProperties is not renamed and comes from FST, so this struct's size is two ints
    // plus eight times FST's size for that type.
    VstSpeakerProperties speakers[8];
};

// The standard host opcode values, in the order of the rename list, not by number. static
// constexpr gives each translation unit its own constant, usable in case labels, and the cast
// gives it the type that code switching on t_fstHostOpcode expects.
static constexpr t_fstHostOpcode audioMasterCloseWindow = static_cast<t_fstHostOpcode> (40);
static constexpr t_fstHostOpcode audioMasterOpenWindow = static_cast<t_fstHostOpcode> (39);
static constexpr t_fstHostOpcode audioMasterSetIcon = static_cast<t_fstHostOpcode> (36);
static constexpr t_fstHostOpcode audioMasterUpdateDisplay = static_cast<t_fstHostOpcode> (42);
static constexpr t_fstHostOpcode audioMasterGetParameterQuantization = static_cast<t_fstHostOpcode> (12);
static constexpr t_fstHostOpcode audioMasterGetNumAutomatableParameters = static_cast<t_fstHostOpcode> (11);
static constexpr t_fstHostOpcode audioMasterGetAutomationState = static_cast<t_fstHostOpcode> (24);
static constexpr t_fstHostOpcode audioMasterGetInputLatency = static_cast<t_fstHostOpcode> (18);
static constexpr t_fstHostOpcode audioMasterGetOutputLatency = static_cast<t_fstHostOpcode> (19);
static constexpr t_fstHostOpcode audioMasterGetDirectory = static_cast<t_fstHostOpcode> (41);
static constexpr t_fstHostOpcode audioMasterGetLanguage = static_cast<t_fstHostOpcode> (38);
static constexpr t_fstHostOpcode audioMasterGetOutputSpeakerArrangement = static_cast<t_fstHostOpcode> (31);
static constexpr t_fstHostOpcode audioMasterOfflineGetCurrentMetaPass = static_cast<t_fstHostOpcode> (29);
static constexpr t_fstHostOpcode audioMasterOfflineGetCurrentPass = static_cast<t_fstHostOpcode> (28);
static constexpr t_fstHostOpcode audioMasterOfflineRead = static_cast<t_fstHostOpcode> (26);
static constexpr t_fstHostOpcode audioMasterOfflineStart = static_cast<t_fstHostOpcode> (25);
static constexpr t_fstHostOpcode audioMasterOfflineWrite = static_cast<t_fstHostOpcode> (27);
static constexpr t_fstHostOpcode audioMasterGetNextPlug = static_cast<t_fstHostOpcode> (21);
static constexpr t_fstHostOpcode audioMasterGetPreviousPlug = static_cast<t_fstHostOpcode> (20);
// The host values are not one contiguous run (3, 4 and 9 stand alone, 11 to 14 follow), so no
// name's value can be derived from its neighbour's; each one is written out.
static constexpr t_fstHostOpcode audioMasterIdle = static_cast<t_fstHostOpcode> (3);
static constexpr t_fstHostOpcode audioMasterNeedIdle = static_cast<t_fstHostOpcode> (14);
static constexpr t_fstHostOpcode audioMasterIOChanged = static_cast<t_fstHostOpcode> (13);
static constexpr t_fstHostOpcode audioMasterPinConnected = static_cast<t_fstHostOpcode> (4);
static constexpr t_fstHostOpcode audioMasterSetOutputSampleRate = static_cast<t_fstHostOpcode> (30);
static constexpr t_fstHostOpcode audioMasterSetTime = static_cast<t_fstHostOpcode> (9);
static constexpr t_fstHostOpcode audioMasterWillReplaceOrAccumulate = static_cast<t_fstHostOpcode> (22);
static constexpr t_fstHostOpcode audioMasterVendorSpecific = static_cast<t_fstHostOpcode> (35);
static constexpr t_fstHostOpcode audioMasterOpenFileSelector = static_cast<t_fstHostOpcode> (45);
static constexpr t_fstHostOpcode audioMasterCloseFileSelector = static_cast<t_fstHostOpcode> (46);
static constexpr t_fstHostOpcode audioMasterEditFile = static_cast<t_fstHostOpcode> (47);
static constexpr t_fstHostOpcode audioMasterGetChunkFile = static_cast<t_fstHostOpcode> (48);
static constexpr t_fstHostOpcode audioMasterGetInputSpeakerArrangement = static_cast<t_fstHostOpcode> (49);
// Some plug-in opcodes share numbers with host opcodes: effEditSleep and audioMasterGetNextPlug
// are both 21, and effEditDraw and audioMasterGetPreviousPlug are 16 and 20 against 20. The
// separate types keep the two lists apart.
static constexpr t_fstPluginOpcode effKeysRequired = static_cast<t_fstPluginOpcode> (57);
static constexpr t_fstPluginOpcode effEditDraw = static_cast<t_fstPluginOpcode> (16);
static constexpr t_fstPluginOpcode effEditMouse = static_cast<t_fstPluginOpcode> (17);
static constexpr t_fstPluginOpcode effEditSleep = static_cast<t_fstPluginOpcode> (21);
static constexpr t_fstPluginOpcode effEditTop = static_cast<t_fstPluginOpcode> (20);
static constexpr t_fstPluginOpcode effGetNumMidiInputChannels = static_cast<t_fstPluginOpcode> (78);
static constexpr t_fstPluginOpcode effGetNumMidiOutputChannels = static_cast<t_fstPluginOpcode> (79);
static constexpr t_fstPluginOpcode effSetBypass = static_cast<t_fstPluginOpcode> (44);
static constexpr t_fstPluginOpcode effGetTailSize = static_cast<t_fstPluginOpcode> (52);
static constexpr t_fstPluginOpcode effConnectInput = static_cast<t_fstPluginOpcode> (31);
static constexpr t_fstPluginOpcode effConnectOutput = static_cast<t_fstPluginOpcode> (32);
static constexpr t_fstPluginOpcode effIdle = static_cast<t_fstPluginOpcode> (53);
static constexpr t_fstPluginOpcode effBeginSetProgram = static_cast<t_fstPluginOpcode> (67);
static constexpr t_fstPluginOpcode effEndSetProgram = static_cast<t_fstPluginOpcode> (68);
// The arrangement types take the consecutive values 2 for kSpeakerArrStereoSurround to 27 for
// kSpeakerArr81Music. Because each value is written out, moving or inserting a line changes no
// number; only the number itself has to match the host.
static constexpr t_fstSpeakerArrangementType kSpeakerArrStereoSurround = static_cast<t_fstSpeakerArrangementType> (2);
static constexpr t_fstSpeakerArrangementType kSpeakerArrStereoCenter = static_cast<t_fstSpeakerArrangementType> (3);
static constexpr t_fstSpeakerArrangementType kSpeakerArrStereoSide = static_cast<t_fstSpeakerArrangementType> (4);
static constexpr t_fstSpeakerArrangementType kSpeakerArrStereoCLfe = static_cast<t_fstSpeakerArrangementType> (5);
static constexpr t_fstSpeakerArrangementType kSpeakerArr30Cine = static_cast<t_fstSpeakerArrangementType> (6);
static constexpr t_fstSpeakerArrangementType kSpeakerArr30Music = static_cast<t_fstSpeakerArrangementType> (7);
static constexpr t_fstSpeakerArrangementType kSpeakerArr31Cine = static_cast<t_fstSpeakerArrangementType> (8);
static constexpr t_fstSpeakerArrangementType kSpeakerArr31Music = static_cast<t_fstSpeakerArrangementType> (9);
static constexpr t_fstSpeakerArrangementType kSpeakerArr40Cine = static_cast<t_fstSpeakerArrangementType> (10);
static constexpr t_fstSpeakerArrangementType kSpeakerArr40Music = static_cast<t_fstSpeakerArrangementType> (11);
static constexpr t_fstSpeakerArrangementType kSpeakerArr41Cine = static_cast<t_fstSpeakerArrangementType> (12);
static constexpr t_fstSpeakerArrangementType kSpeakerArr41Music = static_cast<t_fstSpeakerArrangementType> (13);
static constexpr t_fstSpeakerArrangementType kSpeakerArr50 = static_cast<t_fstSpeakerArrangementType> (14);
static constexpr t_fstSpeakerArrangementType kSpeakerArr51 = static_cast<t_fstSpeakerArrangementType> (15);
static constexpr t_fstSpeakerArrangementType kSpeakerArr60Cine = static_cast<t_fstSpeakerArrangementType> (16);
static constexpr t_fstSpeakerArrangementType kSpeakerArr60Music = static_cast<t_fstSpeakerArrangementType> (17);
static constexpr t_fstSpeakerArrangementType kSpeakerArr61Cine = static_cast<t_fstSpeakerArrangementType> (18);
static constexpr t_fstSpeakerArrangementType kSpeakerArr61Music = static_cast<t_fstSpeakerArrangementType> (19);
static constexpr t_fstSpeakerArrangementType kSpeakerArr70Cine = static_cast<t_fstSpeakerArrangementType> (20);
static constexpr t_fstSpeakerArrangementType kSpeakerArr70Music = static_cast<t_fstSpeakerArrangementType> (21);
static constexpr t_fstSpeakerArrangementType kSpeakerArr71Cine = static_cast<t_fstSpeakerArrangementType> (22);
static constexpr t_fstSpeakerArrangementType kSpeakerArr71Music = static_cast<t_fstSpeakerArrangementType> (23);
static constexpr t_fstSpeakerArrangementType kSpeakerArr80Cine = static_cast<t_fstSpeakerArrangementType> (24);
static constexpr t_fstSpeakerArrangementType kSpeakerArr80Music = static_cast<t_fstSpeakerArrangementType> (25);
static constexpr t_fstSpeakerArrangementType kSpeakerArr81Cine = static_cast<t_fstSpeakerArrangementType> (26);
static constexpr t_fstSpeakerArrangementType kSpeakerArr81Music = static_cast<t_fstSpeakerArrangementType> (27);
// Speaker positions use the same type as the arrangement types, and their values overlap:
// kSpeakerC is 3, like kSpeakerArrStereoCenter, and kSpeakerLfe2 is 19, like kSpeakerArr61Music.
// One switch over both lists would therefore have duplicate case labels, so keep them in separate
// switches.
static constexpr t_fstSpeakerArrangementType kSpeakerC = static_cast<t_fstSpeakerArrangementType> (3);
static constexpr t_fstSpeakerArrangementType kSpeakerLfe = static_cast<t_fstSpeakerArrangementType> (4);
static constexpr t_fstSpeakerArrangementType kSpeakerLs = static_cast<t_fstSpeakerArrangementType> (5);
static constexpr t_fstSpeakerArrangementType kSpeakerRs = static_cast<t_fstSpeakerArrangementType> (6);
static constexpr t_fstSpeakerArrangementType kSpeakerLc = static_cast<t_fstSpeakerArrangementType> (7);
static constexpr t_fstSpeakerArrangementType kSpeakerRc = static_cast<t_fstSpeakerArrangementType> (8);
static constexpr t_fstSpeakerArrangementType kSpeakerS = static_cast<t_fstSpeakerArrangementType> (9);
static constexpr t_fstSpeakerArrangementType kSpeakerSl = static_cast<t_fstSpeakerArrangementType> (10);
static constexpr t_fstSpeakerArrangementType kSpeakerSr = static_cast<t_fstSpeakerArrangementType> (11);
static constexpr t_fstSpeakerArrangementType kSpeakerTm = static_cast<t_fstSpeakerArrangementType> (12);
static constexpr t_fstSpeakerArrangementType kSpeakerTfl = static_cast<t_fstSpeakerArrangementType> (13);
static constexpr t_fstSpeakerArrangementType kSpeakerTfc = static_cast<t_fstSpeakerArrangementType> (14);
static constexpr t_fstSpeakerArrangementType kSpeakerTfr = static_cast<t_fstSpeakerArrangementType> (15);
static constexpr t_fstSpeakerArrangementType kSpeakerTrl = static_cast<t_fstSpeakerArrangementType> (16);
static constexpr t_fstSpeakerArrangementType kSpeakerTrc = static_cast<t_fstSpeakerArrangementType> (17);
static constexpr t_fstSpeakerArrangementType kSpeakerTrr = static_cast<t_fstSpeakerArrangementType> (18);
static constexpr t_fstSpeakerArrangementType kSpeakerLfe2 = static_cast<t_fstSpeakerArrangementType> (19);
// 2147483647 is the largest 32-bit signed int, far above the 3 to 19 used by the positions above,
// so it never equals one of them.
static constexpr t_fstSpeakerArrangementType kSpeakerUndefined = static_cast<t_fstSpeakerArrangementType> (2147483647);
// Frame-rate codes run 0 to 7 and then 10 to 13. A received code of 8 or 9 matches none of these
// names, so a switch over them needs a default for it.
static constexpr t_fstSmpteFrameRates kVstSmpte24fps = static_cast<t_fstSmpteFrameRates> (0);
static constexpr t_fstSmpteFrameRates kVstSmpte25fps = static_cast<t_fstSmpteFrameRates> (1);
static constexpr t_fstSmpteFrameRates kVstSmpte2997fps = static_cast<t_fstSmpteFrameRates> (2);
static constexpr t_fstSmpteFrameRates kVstSmpte30fps = static_cast<t_fstSmpteFrameRates> (3);
static constexpr t_fstSmpteFrameRates kVstSmpte2997dfps = static_cast<t_fstSmpteFrameRates> (4);
static constexpr t_fstSmpteFrameRates kVstSmpte30dfps = static_cast<t_fstSmpteFrameRates> (5);
static constexpr t_fstSmpteFrameRates kVstSmpteFilm16mm = static_cast<t_fstSmpteFrameRates> (6);
static constexpr t_fstSmpteFrameRates kVstSmpteFilm35mm = static_cast<t_fstSmpteFrameRates> (7);
static constexpr t_fstSmpteFrameRates kVstSmpte239fps = static_cast<t_fstSmpteFrameRates> (10);
static constexpr t_fstSmpteFrameRates kVstSmpte249fps = static_cast<t_fstSmpteFrameRates> (11);
static constexpr t_fstSmpteFrameRates kVstSmpte599fps = static_cast<t_fstSmpteFrameRates> (12);
static constexpr t_fstSmpteFrameRates kVstSmpte60fps = static_cast<t_fstSmpteFrameRates> (13);
// Automation state is a pair of bits, 64 for writing and 128 for reading; both together give 192.
static constexpr int kVstAutomationWriting = 1 << 6;
static constexpr int kVstAutomationReading = 1 << 7;
// Zero is not a bit, so test for it with ==. A mask test such as state & kVstAutomationUnsupported
// is always 0 and never true.
static constexpr int kVstAutomationUnsupported = 0;
// The pin flags take bits 0 to 2 (1, 2 and 4) of VstPinProperties::flags; an active stereo pin
// laid out by speaker arrangement has all three set, giving 7.
static constexpr int kVstPinIsActive = 1 << 0;
static constexpr int kVstPinIsStereo = 1 << 1;
static constexpr int kVstPinUseSpeaker = 1 << 2;
