#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the format cross-checks need.
# Idempotent: apt-get runs only when a package is missing.
set -euo pipefail

PACKAGES=(
    # build
    build-essential cmake ninja-build ccache pkg-config git clang-format lld
    # Qt 5 and the libraries of the widget application
    qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5sql5-sqlite libqt5sql5-mysql
    libqt5websockets5-dev libqt5svg5-dev
    libqcustomplot-dev libqt-advanced-docking-system-dev
    # numerical work
    libarmadillo-dev libopenblas-dev liblapack-dev
    libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
    # file formats
    libmatio-dev libtiff-dev zlib1g-dev
    libxlsxwriter-dev libzip-dev libfreexl-dev
    # networking and cryptography stand-ins
    libssh-dev libcurl4-openssl-dev libgcrypt20-dev libcrypt-dev libftdi1-dev
    # tests and benchmarks
    libbenchmark-dev xauth xvfb xclip
    # oracles for the format cross-checks
    python3 python3-numpy python3-scipy python3-gdal gdal-bin python3-spectral python3-tifffile
    python3-openpyxl python3-xlwt python3-opencv python3-lxml python3-sklearn python3-bcrypt sqlite3 r-base-core r-cran-pls shellcheck busybox
    python3-serial python3-can python3-websockets socat python3-cryptography python3-pil pngcheck libtiff-tools libxml2-utils pcre2-utils
    # servers started by the tests on loopback
    mariadb-server mariadb-client openssh-server openssh-client python3-pyftpdlib
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
