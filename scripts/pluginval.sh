#!/usr/bin/env bash
# Runs the open-source plug-in validator at strictness 10 on one built plug-in,
# under a private virtual display, inside a loopback-only network namespace.
#   scripts/pluginval.sh PATH_TO_PLUGIN [extra pluginval arguments]
# The validator is not a Debian package: it comes from ../shared/bin (present
# on the project's machines and in CI). Without it this says so and exits 77,
# which CTest counts as skipped.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
validator="${PLUGINVAL:-$here/../../shared/bin/pluginval}"
if [ ! -x "$validator" ]; then
    echo "pluginval: not found at $validator; skipped"
    exit 77
fi
plugin="$(realpath "$1")"; shift

# Already in a namespace of our own (CTest runs tests through netjail)? Then
# only the display is missing.
if [ -z "${VARDO_IN_NETJAIL:-}" ]; then
    exec "$here/netjail" env VARDO_IN_NETJAIL=1 "$0" "$plugin" "$@"
fi

export HOME="${HOME:-/tmp}"
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$validator" --strictness-level 10 --timeout-ms 120000 "$@" --validate "$plugin"
