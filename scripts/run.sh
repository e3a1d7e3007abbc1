#!/usr/bin/env bash
# Builds the program and starts it. On a fresh Debian 12 machine it first installs what is
# missing with apt-get.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${build_packages[@]}"
build_into "$project_root/build" -DTEXT_ENCRYPTOR_TESTS=OFF -DTEXT_ENCRYPTOR_BENCHMARKS=OFF \
    -DTEXT_ENCRYPTOR_WERROR=OFF
# A window needs a desktop session to show in; without one Qt would only abort.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "没有图形桌面会话（DISPLAY 和 WAYLAND_DISPLAY 均未设置），无法显示窗口。 No desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set): the window cannot be shown." >&2
    exit 1
fi
exec "$project_root/build/bin/text-encryptor"
