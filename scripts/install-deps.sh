#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test, benchmark, fuzz and
# package (dpkg-dev for CPack's dependency list, file for its look at the programs, lintian
# and appstream for scripts/check-package.sh).
# Skips apt entirely when every package is already installed.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
packages=(
  ca-certificates cmake ninja-build g++ pkg-config git
  libssl-dev openssl nettle-dev libcurl4-openssl-dev libboost-json1.81-dev libboost-url1.81-dev
  libicu-dev libfmt-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  fonts-dejavu-core
  libsecret-1-dev gnome-keyring dbus dbus-x11 libglib2.0-bin polkitd
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  clang-14 libclang-rt-14-dev clang-format clang-tidy
  xvfb xauth xclip chromium
  xdotool scrot at-spi2-core gir1.2-atspi-2.0 python3-gi desktop-file-utils
  python3 python3-cryptography python3-cbor2 oathtool
  libargon2-dev argon2 python3-argon2
  dpkg-dev file lintian appstream
  libssh-dev openssh-client
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The device-owner check asks polkit about Corvanta's own action, which polkit only knows
# from its action file.
policy="$(dirname "$0")/../Platform/data/com.corvanta.policy"
if [ -d /usr/share/polkit-1/actions ] && ! cmp -s "$policy" /usr/share/polkit-1/actions/com.corvanta.policy; then
  $SUDO install -m 0644 "$policy" /usr/share/polkit-1/actions/com.corvanta.policy
fi
