#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent:
# packages dpkg already has are skipped, so a warm machine costs no network.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git lld
  clang-16 libclang-rt-16-dev clang-format clang-tidy-16
  googletest libgtest-dev libgmock-dev
  libcurl4-openssl-dev curl nlohmann-json3-dev libssl-dev openssl
  libfmt-dev libbrotli-dev libcpp-httplib-dev unicode-data
  nginx-light python3 iproute2 shellcheck flake8 linux-perf
  dbus gnome-keyring libsecret-tools
  chromium chromium-driver
  libwebkit2gtk-4.1-dev libpng-dev libx11-dev libxtst-dev fonts-dejavu-core
  libegl-dev libgles-dev libwayland-dev libegl-mesa0 libgl1-mesa-dri
  xvfb openbox xcompmgr x11-utils wmctrl imagemagick
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
