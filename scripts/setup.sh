#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian machine (12 or later)
# (with --bench, what the benchmarks need too; with --readers, the outside
# programs the tests run to read or drive what we make);
# does nothing when all is there. It writes only to stderr.
set -euo pipefail
readers=()
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
          libfreetype-dev libpng-dev zlib1g-dev fonts-dejavu-core fonts-dejavu-extra liblua5.4-dev lhasa
          libsqlite3-dev libcairo2-dev libpixman-1-dev libssl-dev libjpeg62-turbo-dev
          libsdl2-dev libxtst-dev)
for arg in "$@"; do
    # With --bench, also the peers the benchmarks run against as programs.
    if [[ $arg == --bench ]]; then
        packages+=(nginx xvfb)
    fi
    # With --readers, the outside programs tests run (an X server and its
    # input driver for the desktop front end).
    if [[ $arg == --readers ]]; then
        readers+=(xvfb xdotool)
    fi
done
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
missing_readers=()
for p in "${readers[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing_readers+=("$p")
done
if ((${#missing[@]} + ${#missing_readers[@]})); then
    echo "Installing: ${missing[*]} ${missing_readers[*]}" >&2
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq >&2
    if ((${#missing[@]})); then
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >&2
    fi
    # The readers come without recommended packages.
    if ((${#missing_readers[@]})); then
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
            "${missing_readers[@]}" >&2
    fi
fi
