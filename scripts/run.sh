#!/usr/bin/env bash
# Builds the program and starts it. On a fresh Debian 12 machine it first installs what is
# missing with apt-get.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${build_packages[@]}"
build_into "$project_root/build" -DTEXT_ENCRYPTOR_TESTS=OFF -DTEXT_ENCRYPTOR_BENCHMARKS=OFF
exec "$project_root/build/bin/text-encryptor"
