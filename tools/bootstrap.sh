#!/usr/bin/env bash
# Installs what Hopscope needs on Debian 12, builds it, and then either runs the program
# (`run [ARGS...]`) or runs every test (`test`). Safe to run again: installed packages are
# skipped and builds are incremental.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mode=${1:-run}
shift || true
jobs=$(nproc)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
    local wanted missing=()
    mapfile -t wanted < <(grep -vE '^\s*(#|$)' tools/packages.txt)
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
    fi
}

configure_build() { # dir, extra cmake args...
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

case "$mode" in
run)
    install_packages
    configure_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPSCOPE_TESTS=OFF
    exec build/src/shell/hopscope "$@"
    ;;
test)
    install_packages
    # Every test, under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_build build-asan -DCMAKE_BUILD_TYPE=Debug -DHOPSCOPE_SANITIZE=address -DHOPSCOPE_BENCH=OFF
    ( cd build-asan && ctest --output-on-failure -j "$jobs" )
    # Tests labelled "tsan" (the threaded engine and store) again under ThreadSanitizer.
    configure_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPSCOPE_SANITIZE=thread -DHOPSCOPE_BENCH=OFF
    ( cd build-tsan && ctest --output-on-failure -j "$jobs" -L tsan --no-tests=ignore )
    # The benchmarks must keep building, though they never pass or fail the suite.
    configure_build build -DCMAKE_BUILD_TYPE=Release -DHOPSCOPE_TESTS=OFF
    # Short fuzzing runs of every parser of outside input.
    configure_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DHOPSCOPE_FUZZ=ON -DHOPSCOPE_BENCH=OFF -DHOPSCOPE_TESTS=OFF
    ( cd build-fuzz && ctest --output-on-failure -j "$jobs" -L fuzz )
    ;;
*)
    echo "usage: tools/bootstrap.sh run [ARGS...] | test" >&2
    exit 2
    ;;
esac
