#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent:
# when all are present it touches nothing. Node.js and npm come with the
# machine and are never installed here.
set -euo pipefail

PACKAGES=(
  build-essential g++ make cmake ninja-build pkg-config
  clang clang-format libclang-rt-14-dev llvm
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libmicrohttpd-dev nettle-dev
  tshark wireshark-common curl wrk nginx-light iproute2 procps psmisc xxd python3 socat netcat-openbsd
  zlib1g-dev unzip libxml2-utils locales
  faketime libc-bin coreutils diffutils
  lua5.4
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
