#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian machine (12 or later);
# with --bench, what the benchmarks need too; with --readers, the outside
# programs that tests run on what the engine writes (PDF, spreadsheet, image
# and shape readers, an X server, a browser), installed without their
# recommended packages. Does nothing when all is there. It writes only to stderr.
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
          libfreetype-dev libpng-dev zlib1g-dev fonts-dejavu-core fonts-dejavu-extra liblua5.4-dev lhasa
          libsqlite3-dev libcairo2-dev libpixman-1-dev libssl-dev libjpeg62-turbo-dev
          libsdl2-dev libxtst-dev libgif-dev lld)
# The peers the benchmarks run against as programs.
bench=(nginx sqlite3 xvfb xdotool)
# The outside readers.
readers=(poppler-utils gnumeric shapelib imagemagick curl perl openssl xvfb xdotool chromium
         libreoffice-calc-nogui libreoffice-base-drivers)

install() {
    local missing=() p
    for p in "${@:2}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq >&2
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq $1 "${missing[@]}" >&2
}

install "" "${packages[@]}"
for arg in "$@"; do
    case $arg in
    --bench) install "" "${bench[@]}" ;;
    --readers) install --no-install-recommends "${readers[@]}" ;;
    esac
done
