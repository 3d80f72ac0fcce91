# The CLAP build: the open-source clap-juce-extensions wrapper (MIT) around the
# same processor as the other formats, built from ../shared/third_party (never
# copied into this tree). Included from plugin/CMakeLists.txt after
# juce_add_plugin; needs vardo_maker_url.
#
# The target VardoRC_CLAP ("Vardo RC.clap") exists only where the wrapper's
# folder does; its property VARDO_CLAP_ID holds the plug-in's CLAP id.

set(VARDO_CLAP_JUCE_EXTENSIONS_DIR "${PROJECT_SOURCE_DIR}/../shared/third_party/clap-juce-extensions"
    CACHE PATH "clap-juce-extensions source folder (with clap-libs/clap and clap-libs/clap-helpers)")

# Hosts key sessions on the CLAP id, so it is derived once, like the LV2 URI,
# from the maker's web address: its host name lower-cased, a leading "www."
# dropped, the labels reversed, then ".vardo-rc"
# ("http://www.example.com/" gives "com.example.vardo-rc").
string(REGEX REPLACE "^https?://([^/:]+).*$" "\\1" vardo_clap_domain "${vardo_maker_url}")
string(TOLOWER "${vardo_clap_domain}" vardo_clap_domain)
string(REGEX REPLACE "^www\\." "" vardo_clap_domain "${vardo_clap_domain}")
string(REPLACE "." ";" vardo_clap_labels "${vardo_clap_domain}")
list(REVERSE vardo_clap_labels)
list(JOIN vardo_clap_labels "." vardo_clap_domain)
set(VARDO_CLAP_ID "${vardo_clap_domain}.vardo-rc")

if(NOT EXISTS "${VARDO_CLAP_JUCE_EXTENSIONS_DIR}/CMakeLists.txt")
    message(STATUS "CLAP left out (with its tests): no clap-juce-extensions at ${VARDO_CLAP_JUCE_EXTENSIONS_DIR} (set VARDO_CLAP_JUCE_EXTENSIONS_DIR)")
    return()
endif()

add_subdirectory("${VARDO_CLAP_JUCE_EXTENSIONS_DIR}" "${CMAKE_BINARY_DIR}/clap-juce-extensions" EXCLUDE_FROM_ALL)

clap_juce_extensions_plugin(TARGET VardoRC
    CLAP_ID "${VARDO_CLAP_ID}"
    CLAP_FEATURES audio-effect stereo
    # Parameters in the processor's own ranges (knobs 0..255, switches 0/1),
    # as the other formats show them, not normalised.
    CLAP_USE_JUCE_PARAMETER_RANGES ALL)
set_target_properties(VardoRC_CLAP PROPERTIES VARDO_CLAP_ID "${VARDO_CLAP_ID}")

# The helper links the wrapper's extension interfaces into the plug-in's shared
# code as well; the processor uses none of them. Linked to the CLAP alone, the
# shared code (and every other format and test built from it) compiles exactly
# as without the CLAP.
foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(vardo_links VardoRC ${property})
    if(vardo_links)
        list(REMOVE_ITEM vardo_links clap_juce_extensions)
        set_target_properties(VardoRC PROPERTIES ${property} "${vardo_links}")
    endif()
endforeach()
target_link_libraries(VardoRC_CLAP PRIVATE clap_juce_extensions)

# The wrapper's source is not ours to change: its warnings would only hide ours.
get_target_property(vardo_clap_sources clap_juce_sources INTERFACE_SOURCES)
set_source_files_properties(${vardo_clap_sources} TARGET_DIRECTORY VardoRC_CLAP PROPERTIES COMPILE_OPTIONS "-w")
