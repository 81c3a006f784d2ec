#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test, benchmark and fuzz.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  ca-certificates cmake ninja-build g++ pkg-config git \
  libssl-dev openssl libcurl4-openssl-dev libboost-json1.81-dev libicu-dev libfmt-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev \
  clang-14 libclang-rt-14-dev \
  python3 python3-cryptography python3-cbor2 oathtool
