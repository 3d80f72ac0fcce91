# The framework is compiled once per configuration, as a static library of its
# own, and re-exports what its users need: its include folders as system
# includes (so a warning in the project's own code stands out), its module and
# configuration definitions, and the system libraries it links. The project's
# targets link one of these instead of the framework's module targets, whose
# sources would otherwise be compiled again into every target.
#
#   vardo_framework          the plug-in configuration: plug-in, unit tests,
#                            benchmarks, fuzzers
#   vardo_framework_hosting  plug-in hosting switched on: the test host and
#                            the artwork program

# The framework's modules (each with the modules it needs) that a library
# holds, and the definitions every user of that library must see.
function(vardo_add_framework_library target)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS;PRIVATE_DEFINITIONS" ${ARGN})

    add_library(${target} STATIC)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        VISIBILITY_INLINES_HIDDEN ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)

    # Linking the module targets privately compiles their sources here; their
    # link libraries still reach whoever links this library.
    target_link_libraries(${target}
        PRIVATE ${ARG_MODULES}
        PUBLIC juce::juce_recommended_config_flags)

    # The framework's own sources are not ours to change: their warnings (a
    # deprecated curl call in Debian's build) would only hide our own.
    target_compile_options(${target} PRIVATE -w)

    # The modules' usage requirements, re-exported (include folders as system
    # includes). Read through the module targets, so nothing here repeats the
    # framework's own lists.
    set(includes)
    set(definitions)
    foreach(module IN LISTS ARG_MODULES)
        list(APPEND includes $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
        list(APPEND definitions $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
    target_include_directories(${target} SYSTEM INTERFACE ${includes})

    target_compile_definitions(${target}
        PUBLIC ${ARG_DEFINITIONS}
        PRIVATE ${ARG_PRIVATE_DEFINITIONS}
        INTERFACE ${definitions})
endfunction()

# What every module a library holds needs to see of the others: the module
# targets' own definitions name only themselves, so list the ones they pull in.
set(VARDO_FRAMEWORK_PLUGIN_MODULES
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils)

set(VARDO_FRAMEWORK_CONFIG
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# The plug-in's framework sees what the plug-in's own shared code sees: the
# formats built and the name (used by the framework's accessibility and window
# code).
vardo_add_framework_library(vardo_framework
    MODULES ${VARDO_FRAMEWORK_PLUGIN_MODULES}
    DEFINITIONS
        ${VARDO_FRAMEWORK_CONFIG}
        JUCE_USE_CURL=1
        JUCE_VST3_CAN_REPLACE_VST2=0
    PRIVATE_DEFINITIONS
        JUCE_SHARED_CODE=1
        JUCE_STANDALONE_APPLICATION=1
        JucePlugin_Build_Standalone=1
        JucePlugin_Build_VST=1
        JucePlugin_Build_VST3=1
        JucePlugin_Build_LV2=1
        JucePlugin_Build_AU=0
        JucePlugin_Build_AUv3=0
        JucePlugin_Build_AAX=0
        JucePlugin_Build_Unity=0
        JucePlugin_Enable_ARA=0
        JucePlugin_Enable_IAA=0
        "JucePlugin_Name=\"Vardo RC\"")
if(NOT WIN32)
    target_link_libraries(vardo_framework PUBLIC
        PkgConfig::JUCE_SYSTEM_LIBS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

# The hosting configuration loads the built VST2 and VST3 in the test host;
# the artwork program needs only its graphics and shares the same build of it.
# On Windows it hosts the VST3 only (there is no VST2 build there).
if(WIN32)
    vardo_add_framework_library(vardo_framework_hosting
        MODULES ${VARDO_FRAMEWORK_PLUGIN_MODULES}
        DEFINITIONS
            ${VARDO_FRAMEWORK_CONFIG}
            JUCE_STANDALONE_APPLICATION=1
            JUCE_PLUGINHOST_VST3=1)
else()
    vardo_add_framework_library(vardo_framework_hosting
        MODULES ${VARDO_FRAMEWORK_PLUGIN_MODULES}
        DEFINITIONS
            ${VARDO_FRAMEWORK_CONFIG}
            JUCE_USE_CURL=0
            JUCE_STANDALONE_APPLICATION=1
            JUCE_PLUGINHOST_VST=1
            JUCE_PLUGINHOST_VST3=1)
    target_link_libraries(vardo_framework_hosting PUBLIC
        juce_vst2_sdk
        PkgConfig::JUCE_SYSTEM_LIBS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        ${CMAKE_DL_LIBS})
    target_include_directories(vardo_framework_hosting SYSTEM PUBLIC
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
endif()

# The project's own warnings, for the project's own targets only. With
# VARDO_WARNINGS_AS_ERRORS (the test command sets it) any of them fails the build.
option(VARDO_WARNINGS_AS_ERRORS "Treat the project's own warnings as errors" OFF)

function(vardo_project_warnings target)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)
    if(VARDO_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# One precompiled header of the framework's headers, for the project's sources.
set(VARDO_FRAMEWORK_PCH
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_gui_extra/juce_gui_extra.h>
    <juce_audio_processors/juce_audio_processors.h>)
