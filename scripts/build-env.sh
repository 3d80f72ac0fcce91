# Sourced by the scripts: a persistent build folder and a compiler cache keep
# rebuilds short.
export VARDO_BUILD_DIR="${VARDO_BUILD_DIR:-$PWD/build}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vardo-ccache}"
export CCACHE_SLOPPINESS=time_macros
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths relative to the checkout, so every build folder shares the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
