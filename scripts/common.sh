# Shared by run.sh and test.sh: installs missing Debian packages and builds the program.
# Sourced, not run.

project_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Packages to build and run the program (Qt's Chinese translations are loaded at run time).
build_packages=(cmake make g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
                libxcb-shape0-dev libfontconfig-dev libacl1-dev libattr1-dev qt6-wayland fonts-noto-cjk
                qt6-translations-l10n)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "need root (or sudo) to install: $*" >&2
        return 1
    fi
}

# Installs the named packages that are not installed yet.
install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$package")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# Configures and builds into the given folder, passing any further CMake options. Configure's
# output is kept in the folder and shown only when it fails.
build_into() {
    local folder="$1"
    shift
    mkdir -p "$folder"
    if ! cmake -S "$project_root" -B "$folder" -DCMAKE_BUILD_TYPE=Release "$@" \
            >"$folder/configure.log" 2>&1; then
        cat "$folder/configure.log" >&2
        echo "configuring $folder failed" >&2
        return 1
    fi
    cmake --build "$folder" -j "$(nproc)"
}
