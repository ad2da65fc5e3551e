#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian machine (12 or later)
# (with --bench, what the benchmarks need too);
# does nothing when all is there. It writes only to stderr.
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
          libfreetype-dev libpng-dev zlib1g-dev fonts-dejavu-core fonts-dejavu-extra liblua5.4-dev lhasa
          libsqlite3-dev libcairo2-dev libpixman-1-dev libssl-dev libjpeg62-turbo-dev)
# With --bench, also the peers the benchmarks run against as programs.
if [[ ${1:-} == --bench ]]; then
    packages+=(nginx)
fi
# With --readers, the outside programs that tests run on what we write,
# installed without their recommended packages.
readers=()
if [[ ${1:-} == --readers ]]; then
    readers=(openssl)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}" >&2
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >&2
fi
missing_readers=()
for p in "${readers[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing_readers+=("$p")
done
if ((${#missing_readers[@]})); then
    echo "Installing the readers: ${missing_readers[*]}" >&2
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing_readers[@]}" >&2
fi
