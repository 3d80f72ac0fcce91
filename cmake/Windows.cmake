# The Windows build, cross-compiled on Linux with mingw-w64
# (cmake/mingw-w64.cmake; scripts/build-windows.sh drives it): the VST3 and
# the Standalone, 64-bit, linked statically, and the checks that run under
# Wine (tests/windows).
#
# Debian's framework is unbundled (its headers switch the bundled image and
# codec code off and drop its sources), so this build takes the upstream tree
# of the same version from ../shared/third_party; the Linux build stays on
# Debian's. The pictures come from a native build's artwork program
# (VARDO_ARTWORK_EXECUTABLE): a cross build cannot run its own.

set(VARDO_JUCE_SOURCE_DIR "${PROJECT_SOURCE_DIR}/../shared/third_party/juce-7.0.5"
    CACHE PATH "The upstream framework tree (tag 7.0.5) the Windows build uses")
if(NOT EXISTS "${VARDO_JUCE_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "The Windows build needs the upstream framework tree at ${VARDO_JUCE_SOURCE_DIR} (set VARDO_JUCE_SOURCE_DIR)")
endif()

# The framework's helper tool (juceaide) is built for this machine in a nested
# build of its own; keep the toolchain file out of its environment.
add_subdirectory("${VARDO_JUCE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

include(cmake/Framework.cmake)

add_subdirectory(libs/modules)
add_subdirectory(tools/artwork)

set(VARDO_PLUGIN_FORMATS VST3 Standalone)
add_subdirectory(plugin)

if(VARDO_BUILD_TESTS)
    enable_testing()
    add_subdirectory(tests/windows)
endif()
