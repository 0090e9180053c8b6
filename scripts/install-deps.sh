#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; quick when all are present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build ccache g++ clang lld pkg-config
  qt6-base-dev qt6-base-dev-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libopenjp2-7-dev libraw-dev
  liblcms2-dev libjxr-dev libsqlite3-dev libpugixml-dev libcurl4-openssl-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  fonts-dejavu-core xdg-utils
  libtiff-tools libimage-exiftool-perl qpdf dcmtk sqlite3
  libvips-tools imagemagick gifsicle python3-pil python3-numpy libjpeg-turbo-progs pngcheck
  libturbojpeg0-dev icc-profiles-free
  desktop-file-utils
  icoutils netpbm ghostscript poppler-utils
  python3-psd-tools python3-pydicom
  xvfb xauth xdotool
  libxml2-utils
  libopenjp2-tools libraw-bin libjxr-tools openssl ffmpeg
  libsane-dev sane-utils
  chromium chromium-driver python3-selenium
  wine64 gcc-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
  gdb
)

# One dpkg-query call for the whole list: a query per package costs seconds on every start.
declare -A installed=()
while read -r status name; do
  [ "$status" = "ii" ] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' "${PACKAGES[@]}" 2>/dev/null || true)

missing=()
for p in "${PACKAGES[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
