#!/usr/bin/env bash
# Builds everything and runs every test through ctest, then runs the unit and offscreen tests
# again in a build with AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero on
# any failure. On a fresh Debian 12 machine it first installs what is missing with apt-get.
#
#   scripts/test.sh                 every test
#   scripts/test.sh --skip-large    every test but the `large` ones (over 4 GiB: about 9 GiB of
#                                   memory and 13 GiB of disk)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ctest_filter=()
case "${1:-}" in
    "") ;;
    --skip-large) ctest_filter=(-LE large) ;;
    *) echo "usage: $0 [--skip-large]" >&2; exit 2 ;;
esac

test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libxcb-damage0-dev python3 util-linux
               xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick xclip xcompmgr openbox
               weston xwayland desktop-file-utils dpkg-dev file clang-format
               lintian appstream man-db debhelper debootstrap ninja-build git
               python3-pyatspi at-spi2-core dbus-daemon orca
               bindfs fuse3 acl attr e2fsprogs dosfstools exfat-fuse exfatprogs strace passwd
               btrfs-progs xfsprogs sshfs openssh-sftp-server python3-fusepy
               g++-aarch64-linux-gnu qemu-user)
install_packages "${build_packages[@]}" "${test_packages[@]}"

# The sources keep the layout of .clang-format.
(cd "$project_root" && find adapters app bench cipher commands files memory tests window \
    \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror)

# A folder of its own, apart from scripts/run.sh's build/: the tests' options never stay behind
# in the build a user runs. Tests and benchmarks are asked for, so missing libraries fail here.
build_into "$project_root/build-test" -DTEXT_ENCRYPTOR_TESTS=ON -DTEXT_ENCRYPTOR_BENCHMARKS=ON \
    -DTEXT_ENCRYPTOR_WERROR=ON
(cd "$project_root/build-test" && \
    ctest --output-on-failure --no-tests=error --timeout 1800 -j "$(nproc)" "${ctest_filter[@]}")

build_into "$project_root/build-sanitize" -DTEXT_ENCRYPTOR_SANITIZE=ON -DTEXT_ENCRYPTOR_WERROR=ON \
    -DTEXT_ENCRYPTOR_TESTS=ON -DTEXT_ENCRYPTOR_BENCHMARKS=OFF
(cd "$project_root/build-sanitize" && \
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure --no-tests=error --timeout 1800 -j "$(nproc)" -L sanitize)
