# Shared by scripts/run, scripts/test and scripts/bench: configure and build one build folder.
# Usage: build_tree <folder> <cmake options...>
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

build_tree() {
    folder="$1"
    shift
    launcher=""
    if command -v ccache >/dev/null 2>&1; then
        launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    fi
    # shellcheck disable=SC2086
    cmake -S "$ROOT" -B "$folder" -G Ninja $launcher "$@"
    cmake --build "$folder" --parallel "$(nproc)"
}
