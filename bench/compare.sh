#!/bin/bash
# Times the encrypt command on a 256 MiB file of ordinary text lines against a plain copy of the
# same file put on disk (cp FILE COPY && sync COPY), and reports the command's peak memory.
#
# usage: bench/compare.sh [-b BUILD] [FOLDER]
#   -b BUILD  the build folder holding bin/command-bench and bin/make-text (default: build/ in
#             the project)
#   FOLDER    where the test files go, in a fresh subfolder removed afterwards. By default that
#             subfolder is made inside the build folder, so the files are on the build's file
#             system.
#
# The first encryption of a file also makes its backup, which is a copy and a sync of its own.
# So that the timed runs measure what a user sees on every encryption after the first, one
# untimed warm-up encryption makes the backup first (its time is printed for reference); the
# backup then stays. Before every timed run, untimed, the copy is removed, the plain text is put
# back and everything is synced, so each run starts from the same plain file with nothing left
# to write back, and both commands read a source that is in the page cache. The two are timed
# alternately, five times each, and the medians are compared. The encrypt command's time includes
# starting the program (and /usr/bin/time, which reads its peak memory).
set -euo pipefail

project=$(cd "$(dirname "$0")/.." && pwd)
build=$project/build
while getopts b: option; do
    case $option in
        b) build=$OPTARG ;;
        *) echo "usage: $0 [-b BUILD] [FOLDER]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if (($# > 1)); then
    echo "usage: $0 [-b BUILD] [FOLDER]" >&2
    exit 2
fi

command_bench=$build/bin/command-bench
make_text=$build/bin/make-text
for tool in "$command_bench" "$make_text"; do
    if [[ ! -x $tool ]]; then
        echo "$0: $tool is missing; build the project first" >&2
        exit 1
    fi
done
if [[ ! -x /usr/bin/time ]]; then
    echo "$0: /usr/bin/time is missing (Debian package: time)" >&2
    exit 1
fi

parent=${1:-$build}
work=$(cd "$(mktemp -d "$parent/compare.XXXXXX")" && pwd)
trap 'rm -rf "$work"' EXIT

readonly size=$((256 << 20))
readonly rounds=5
master=$work/master.txt
file=$work/text.txt
copy=$work/copy.txt

# Seconds since the epoch, to the nanosecond.
now() { date +%s.%N; }
# Evaluates an arithmetic expression in floating point.
calc() { awk "BEGIN { print $1 }"; }

# Runs the encrypt command, printing its wall-clock seconds; its peak memory goes to $work/rss.
timed_encrypt() {
    local start end
    start=$(now)
    if ! /usr/bin/time -v -o "$work/time.log" "$command_bench" encrypt "$file"; then
        echo "$0: the encrypt command failed" >&2
        exit 1
    fi
    end=$(now)
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.log" >>"$work/rss"
    calc "$end - $start"
}

timed_copy() {
    local start end
    start=$(now)
    cp "$file" "$copy" && sync "$copy"
    end=$(now)
    calc "$end - $start"
}

# Puts the plain text back and everything on disk, so that no earlier write is left to finish.
restore_plain() {
    cp "$master" "$file"
    sync
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "test folder: $work ($(findmnt -n -o FSTYPE -T "$work"))"
"$make_text" "$size" "$master"
sync "$master"

restore_plain
first=$(timed_encrypt)
: >"$work/rss"
printf 'first encrypt, making the backup too: %.3f s (warm-up, not in the medians)\n' "$first"

encrypt_times=()
copy_times=()
for ((round = 1; round <= rounds; ++round)); do
    rm -f "$copy"
    restore_plain
    copy_times+=("$(timed_copy)")
    rm -f "$copy"
    restore_plain
    encrypt_times+=("$(timed_encrypt)")
    printf 'round %d: copy %.3f s, encrypt %.3f s\n' "$round" "${copy_times[-1]}" \
        "${encrypt_times[-1]}"
done

copy_median=$(printf '%s\n' "${copy_times[@]}" | median)
encrypt_median=$(printf '%s\n' "${encrypt_times[@]}" | median)
peak_kib=$(sort -n "$work/rss" | tail -n 1)
size_mib=$((size >> 20))
limit_mib=$((2 * size_mib + 64))

printf 'file: %d MiB of text lines; encrypted: %d bytes\n' "$size_mib" "$(stat -c %s "$file")"
printf 'median of %d: cp+sync %.3f s, encrypt %.3f s, ratio %.2f (target at most 1.5)\n' \
    "$rounds" "$copy_median" "$encrypt_median" "$(calc "$encrypt_median / $copy_median")"
printf 'encrypt peak memory: %.0f MiB (maximum resident set size over the timed runs), ' \
    "$(calc "$peak_kib / 1024")"
printf '%.2f of the file size (target at most %d MiB: twice the file plus 64 MiB)\n' \
    "$(calc "$peak_kib / 1024 / $size_mib")" "$limit_mib"
