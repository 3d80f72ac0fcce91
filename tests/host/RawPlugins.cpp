/*
 * Loads the built VST3 and VST2 binaries with dlopen and drives them through their bare entry
 * points, behind the common RawPlugin interface. Vst3Plugin finds the audio effect class in the
 * factory, creates the component and its controller, connects them both ways, records the
 * controller's parameter ids and starts processing; process() hands in one parameter change
 * through a stack-allocated OneChange. closeAndUnload() undoes load() in reverse before ModuleExit
 * and dlclose. The VST2 side answers the plug-in through hostCallback, which records every opcode
 * in a mutex-guarded set shared by all instances in the process. rawFormats() pairs each format's
 * label with a factory for the parameterised tests.
 */
#include "RawPlugins.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace
{
//==============================================================================
using namespace Steinberg;

/** The host's parameter changes for one block: at most one change. Lives
    on the audio thread's stack; the plug-in does not keep it. */
class OneChange : public Vst::IParameterChanges, public Vst::IParamValueQueue
{
public:
    OneChange (Vst::ParamID parameter, Vst::ParamValue newValue) : id (parameter), value (newValue) {}

    // Every interface id is refused, so the plug-in can only use the two interfaces it is handed
    // through ProcessData.
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // Reference counting does nothing: the object lives on the caller's stack for one process()
    // call, so addRef and release just return 1.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return 1; }
    // The object is its own single queue: index 0 returns this and any other index returns
    // nullptr.
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return index == 0 ? this : nullptr; }
    // The plug-in may not add queues or points; both adders refuse, so the change stays exactly
    // what the host supplied.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& pointValue) override
    {
        if (index != 0)
            return kResultFalse;
        // The single point sits at sample offset 0, so the new value applies from the start of the
        // block.
        sampleOffset = 0;
        pointValue = value;
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    const Vst::ParamID id;
    const Vst::ParamValue value;
};

/** The built VST3 module, its component and its controller, connected
    as a host connects them. */
class Vst3Plugin : public vardo::test::RawPlugin
{
public:
    ::testing::AssertionResult load() override
    {
        // RTLD_NOW resolves every symbol here, so an unresolved one fails the load rather than a
        // later call; RTLD_LOCAL keeps the module's symbols out of the global namespace.
        library = ::dlopen (VARDO_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return ::testing::AssertionFailure() << ::dlerror();
        // ModuleEntry receives the library handle and must succeed before GetPluginFactory is
        // called; the short-circuit below assigns factory only after that.
        auto moduleEntry = reinterpret_cast<bool (*) (void*)> (::dlsym (library, "ModuleEntry"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (::dlsym (library, "GetPluginFactory"));
        if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (library)
            || (factory = getFactory()) == nullptr)
            return ::testing::AssertionFailure() << "no factory";

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            // Only a class whose category is the audio effect category is instantiated as the
            // component.
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component);
        }
        // Both component and controller are initialised with a null host context.
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return ::testing::AssertionFailure() << "no component";

        // The controller is a separate class whose id the component reports, created from the same
        // factory.
        TUID controllerId;
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) != kResultOk
            || controller->initialize (nullptr) != kResultOk)
            return ::testing::AssertionFailure() << "no controller";

        // Each side gets the other's connection point, connected in both directions, so the
        // component and controller can exchange messages.
        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentLink);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerLink);
        if (componentLink == nullptr || controllerLink == nullptr)
            return ::testing::AssertionFailure() << "no connection points";
        componentLink->connect (controllerLink);
        controllerLink->connect (componentLink);

        // Ids are kept in the controller's order, so process() maps a host parameter index to its
        // id through this vector.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info;
            controller->getParameterInfo (i, info);
            parameterIds.push_back (info.id);
        }
        // Thirteen parameters are the least accepted; the VST2 test expects the same count.
        if (parameterIds.size() < 13)
            return ::testing::AssertionFailure() << parameterIds.size() << " parameters";

        component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);
        // Realtime mode, 32-bit float samples, at most 256 samples a block, 48 kHz.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 256, 48000.0 };
        if (processor == nullptr || processor->setupProcessing (setup) != kResultOk)
            return ::testing::AssertionFailure() << "no processing";
        // The first audio input and output bus are activated before setActive, then processing
        // starts last.
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        component->setActive (true);
        processor->setProcessing (true);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult openEditor() override
    {
        // The view is created but not attached to any window; a width of 2465 identifies the
        // plug-in's own editor.
        view = controller->createView (Vst::ViewType::kEditor);
        ViewRect rect;
        if (view == nullptr || view->getSize (&rect) != kResultOk || rect.getWidth() != 2465)
            return ::testing::AssertionFailure() << "no editor";
        return ::testing::AssertionSuccess();
    }

    void process (float** inputs, float** outputs, int numSamples, int parameter, float value) override
    {
        // parameter must be below parameterIds.size(); it is used unchecked as an index.
        OneChange change (parameterIds[(size_t) parameter], value);
        Vst::AudioBusBuffers in, out;
        // Both buses always carry two channels, so inputs and outputs must each point to two
        // buffers of numSamples floats.
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = inputs;
        out.channelBuffers32 = outputs;
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.numSamples = numSamples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = &change;
        processor->process (data);
    }

    // Processing stops and the component goes inactive before any interface is released; the
    // connection points are disconnected both ways before release, and the factory is released
    // only after the component and controller are terminated.
    int closeAndUnload() override
    {
        processor->setProcessing (false);
        component->setActive (false);
        if (view != nullptr)
            view->release();
        componentLink->disconnect (controllerLink);
        controllerLink->disconnect (componentLink);
        componentLink->release();
        controllerLink->release();
        processor->release();
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
        factory->release();
        // ModuleExit is optional: it is called only if the module exports it.
        if (auto moduleExit = reinterpret_cast<bool (*)()> (::dlsym (library, "ModuleExit")))
            moduleExit();
        // The result is dlclose's: 0 on success.
        return ::dlclose (library);
    }

    const char* path() const override { return VARDO_VST3_BINARY; }

private:
    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint *componentLink = nullptr, *controllerLink = nullptr;
    IPlugView* view = nullptr;
    std::vector<Vst::ParamID> parameterIds;
};
} // namespace

namespace vardo::test
{
bool RawPlugin::stillInMemory() const
{
    // RTLD_NOLOAD returns a handle only if the library is already mapped; that handle adds a
    // reference, so it is closed at once to leave the count as it was.
    auto* handle = ::dlopen (path(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        ::dlclose (handle);
    return handle != nullptr;
}

//==============================================================================
namespace vst2
{
    namespace
    {
        // The plug-in can call the host from its own message thread, so the set is guarded.
        std::mutex opcodesLock;
        // Shared by every VST2 instance in the process and never cleared, so it accumulates across
        // tests.
        std::set<int32_t> opcodesSeen;

        // A plain host's answers: VST 2.4, 48 kHz, at most 512 samples a block.
        intptr_t hostCallback (Effect*, int32_t opcode, int32_t, intptr_t, void*, float)
        {
            {
                const std::lock_guard<std::mutex> lock (opcodesLock);
                opcodesSeen.insert (opcode);
            }
            // The standard VST2 host opcode numbers, written out rather than taken from a header.
            constexpr int32_t audioMasterVersion = 1, audioMasterGetSampleRate = 16, audioMasterGetBlockSize = 17;
            switch (opcode)
            {
                case audioMasterVersion: return 2400;
                case audioMasterGetSampleRate: return 48000;
                case audioMasterGetBlockSize: return 512;
                // Every other request gets 0.
                default: return 0;
            }
        }
    } // namespace

    Effect* effectOf (juce::AudioPluginInstance& instance)
    {
        // getExtensions calls visitVSTClient only for an instance made by the VST2 hosting, so
        // effect stays nullptr for any other instance.
        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVSTClient (const VSTClient& client) override
            {
                effect = reinterpret_cast<Effect*> (client.getAEffectPtr());
            }
            Effect* effect = nullptr;
        } visitor;
        instance.getExtensions (visitor);
        return visitor.effect;
    }

    std::set<int32_t> hostOpcodesSeen()
    {
        // The set is copied under the lock, so the caller can iterate it while the plug-in keeps
        // calling back.
        const std::lock_guard<std::mutex> lock (opcodesLock);
        return opcodesSeen;
    }

    ::testing::AssertionResult Plugin::open()
    {
        library = ::dlopen (path(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return ::testing::AssertionFailure() << ::dlerror();
        auto entry = reinterpret_cast<Effect* (*) (HostCallback)> (::dlsym (library, "VSTPluginMain"));
        if (entry == nullptr)
            return ::testing::AssertionFailure() << "VSTPluginMain is not exported";
        // The instance is created with hostCallback, which answers every callback it makes from
        // then on.
        if ((instance = entry (hostCallback)) == nullptr)
            return ::testing::AssertionFailure() << "no instance";
        // effOpen only; no sample rate, block size or mains-on, which load() adds.
        dispatch (effOpen);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Plugin::load()
    {
        if (auto opened = open(); ! opened)
            return opened;
        // 48 kHz, 256 samples, then mains on; started records this so closeAndUnload turns mains
        // off first.
        dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch (effSetBlockSize, 0, 256);
        dispatch (effMainsChanged, 0, 1);
        started = true;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Plugin::openEditor()
    {
        // The plug-in writes a pointer to its own Rect through &rect; the host does not own or
        // free it.
        Rect* rect = nullptr;
        if (dispatch (effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr || rect->right - rect->left != 2465)
            return ::testing::AssertionFailure() << "no editor";
        dispatch (effEditIdle);
        return ::testing::AssertionSuccess();
    }

    void Plugin::process (float** inputs, float** outputs, int numSamples, int parameter, float value)
    {
        // Here parameter is the VST2 index itself, and the value is set before processReplacing so
        // it takes effect for this block.
        instance->setParameter (instance, parameter, value);
        instance->processReplacing (instance, inputs, outputs, numSamples);
    }

    int Plugin::closeAndUnload()
    {
        // A second call finds instance and library both null and just returns 0.
        if (instance != nullptr)
        {
            if (started)
                dispatch (effMainsChanged, 0, 0);
            dispatch (effClose);
            instance = nullptr;
            started = false;
        }
        const auto result = library != nullptr ? ::dlclose (library) : 0;
        library = nullptr;
        return result;
    }

    const char* Plugin::path() const { return VARDO_VST2_PATH; }
} // namespace vst2

std::vector<RawFormat> rawFormats()
{
    // VST2 first, then VST3.
    return { { "VST2", [] { return std::make_unique<vst2::Plugin>(); } },
             { "VST3", [] { return std::make_unique<Vst3Plugin>(); } } };
}
} // namespace vardo::test
