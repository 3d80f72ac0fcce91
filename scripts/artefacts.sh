# Sourced by the install and package commands: where the build puts what they
# ship, and a check that it is all there.
#   built_artefacts TOOL   sets vst2, vst3, lv2, clap (may be absent), standalone
#                          and logo; exits when one of the others is missing
built_artefacts() {
    local artefacts="$VARDO_BUILD_DIR/plugin/VardoRC_artefacts/${VARDO_BUILD_TYPE:-Release}"
    vst2="$artefacts/VST/Vardo RC.so"
    vst3="$artefacts/VST3/Vardo RC.vst3"
    lv2="$artefacts/LV2/Vardo RC.lv2"
    clap="$artefacts/CLAP/Vardo RC.clap"
    standalone="$artefacts/Standalone/Vardo RC"
    logo="$VARDO_BUILD_DIR/tools/artwork/images/Morvane_Logo_WHonGR_1200x371.png"
    for built in "$vst2" "$vst3" "$lv2" "$standalone" "$logo"; do
        if [ ! -e "$built" ]; then
            echo "$1: $built is missing; run without --no-build" >&2
            exit 1
        fi
    done
}
