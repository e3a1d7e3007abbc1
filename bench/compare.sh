#!/bin/bash
# Times the window's encrypt and decrypt commands against the disk's floor, at several sizes, in
# one run, and reports their peak memory.
#
# usage: bench/compare.sh [-b BUILD] [-n ROUNDS] [-s] [FOLDER]
#   -b BUILD   the build folder holding bin/command-bench and bin/make-text (default: build-test/ in
#              the project)
#   -n ROUNDS  rounds at every size (default 5; the 2 GiB size runs at most 3); medians reported
#   -s         skip the 2 GiB size (it needs about 8 GiB free in FOLDER and 3 GiB of memory)
#   FOLDER     where the test files go, in a fresh subfolder removed afterwards. By default that
#              subfolder is made inside the build folder, so the files are on the build's file
#              system.
#
# Rows, at each size:
#   floor      the bytes written once: dd bs=4M conv=fsync into a new file, then mv over the file
#   written    the same for the bytes encrypt writes (the encrypted file, read from the page cache),
#              put over the plain file: the least any program that writes them waits for
#   encrypt    the encrypt command with the backup already there
#   decrypt    the decrypt command on the encrypted file
#   first      the first encrypt, which makes the backup
# The commands are timed by the click (`command-bench --seconds`: what a user of the window waits
# for, the program's start and exit left out); the floors by their whole run. Every run is prepared
# untimed: the file copied back (and the backup, where the row needs one), everything synced,
# and then 1.25 times the file's size of memory touched and freed, so that the page cache gets
# room at once (a virtual machine may have handed its free memory back to the host). The rows
# take turns within every round, each round starting with the next row.
set -euo pipefail

project=$(cd "$(dirname "$0")/.." && pwd)
build=$project/build-test
rounds=5
large=1
usage() { echo "usage: $0 [-b BUILD] [-n ROUNDS] [-s] [FOLDER]" >&2; exit 2; }
while getopts b:n:s option; do
    case $option in
        b) build=$OPTARG ;;
        n) rounds=$OPTARG ;;
        s) large=0 ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
(($# <= 1)) || usage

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
# The command's single-instance lock lives under TMPDIR: private to this run.
mkdir "$work/tmp"
export TMPDIR=$work/tmp

readonly KiB=1024 MiB=$((1 << 20))
file=$work/text.txt
backup=$work/text.bak

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
# Median, minimum and maximum of the numbers on standard input.
stats() { sort -g | awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

# Touches then frees `bytes` of memory.
touch_memory() {
    python3 -c "import sys; b = bytearray(int(sys.argv[1])); b[::4096] = b'\x01' * len(b[::4096])" "$1"
}

# The file `master` in place, the backup there or not, nothing left to write, memory touched.
prepare() {
    local master=$1 with_backup=$2
    rm -f "$file.new"
    cp "$master" "$file"
    if [[ $with_backup == yes ]]; then cp "$work/plain" "$backup"; else rm -f "$backup"; fi
    sync
    touch_memory $(($(stat -c %s "$master") * 5 / 4))
}

# Appends the seconds of one run to $work/t.ROW and its peak memory (KiB) to $work/m.ROW.
run_floor() {
    local row=$1 source=$2 start end
    start=$(now)
    dd if="$source" of="$file.new" bs=4M conv=fsync status=none && mv "$file.new" "$file"
    end=$(now)
    calc "$end - $start" >>"$work/t.$row"
}
run_command() {
    local row=$1 command=$2
    /usr/bin/time -f %M -o "$work/rss" "$command_bench" --seconds "$command" "$file" \
        >>"$work/t.$row"
    cat "$work/rss" >>"$work/m.$row"
}
run_row() {
    case $1 in
        floor) prepare "$work/plain" yes; run_floor floor "$file" ;;
        written)
            prepare "$work/plain" yes
            cat "$work/coded" >/dev/null
            run_floor written "$work/coded"
            ;;
        encrypt) prepare "$work/plain" yes; run_command encrypt encrypt ;;
        decrypt) prepare "$work/coded" yes; run_command decrypt decrypt ;;
        first) prepare "$work/plain" no; run_command first encrypt ;;
    esac
}

rows=(floor written encrypt decrypt first)
printf 'test folder: %s (%s)\n' "$work" "$(findmnt -n -o FSTYPE,OPTIONS -T "$work")"
printf '\nclick seconds (floor: whole run), median (min-max) of the rounds; ratio of medians to the floor\n'
printf '| %-24s | %-26s | %-26s | %-26s | %-26s | %-26s | %-9s |\n' size floor \
    "written floor" encrypt decrypt "first encrypt" "peak MiB"
printf '|%s|%s|%s|%s|%s|%s|%s|\n' -------------------------- ---------------------------- \
    ---------------------------- ---------------------------- ---------------------------- \
    ---------------------------- -----------
# Seconds per byte of the plain file, by size and row; and the bytes encrypt writes, by size.
declare -A per_byte written

# One size: `name`, `bytes`, and how the plain text is made.
measure() {
    local name=$1 bytes=$2 kind=$3 n=$rounds
    if ((bytes >= 1024 * MiB && n > 3)); then n=3; fi
    if [[ $kind == empty ]]; then
        python3 -c "import sys; sys.stdout.buffer.write(b'\n' * int(sys.argv[1]))" "$bytes" \
            >"$work/plain"
    else
        "$make_text" "$bytes" "$work/plain"
    fi
    # The encrypted text, for decrypt; and one run to warm up, not counted.
    cp "$work/plain" "$file"
    cp "$work/plain" "$backup"
    "$command_bench" encrypt "$file"
    mv "$file" "$work/coded"
    written[$name]=$(stat -c %s "$work/coded")
    run_row encrypt
    rm -f "$work"/t.* "$work"/m.*

    local round i
    for ((round = 0; round < n; ++round)); do
        for ((i = 0; i < ${#rows[@]}; ++i)); do
            run_row "${rows[(round + i) % ${#rows[@]}]}"
        done
    done

    local floor cells=() peak=0 row median low high m
    floor=$(stats <"$work/t.floor" | cut -d' ' -f1)
    for row in "${rows[@]}"; do
        read -r median low high < <(stats <"$work/t.$row")
        cells+=("$(printf '%.4f (%.4f-%.4f) %.2f' "$median" "$low" "$high" \
            "$(calc "$median / $floor")")")
        if [[ -f $work/m.$row ]]; then
            m=$(sort -n "$work/m.$row" | tail -n 1)
            ((m > peak)) && peak=$m
        fi
        per_byte[$name.$row]=$(calc "$median / $bytes")
    done
    printf '| %-24s | %-26s | %-26s | %-26s | %-26s | %-26s | %9.1f |\n' "$name" "${cells[@]}" \
        "$(calc "$peak / 1024")"
    rm -f "$work/plain" "$work/coded" "$file" "$backup"
}

measure "1 KiB" $KiB text
measure "16 MiB" $((16 * MiB)) text
measure "256 MiB" $((256 * MiB)) text
measure "256 MiB of empty lines" $((256 * MiB)) empty
if ((large)); then
    measure "2 GiB" $((2048 * MiB)) text
fi

printf '\nencrypt click / decrypt click: 256 MiB %.2f' \
    "$(calc "${per_byte[256 MiB.encrypt]} / ${per_byte[256 MiB.decrypt]}")"
if ((large)); then
    printf ', 2 GiB %.2f' "$(calc "${per_byte[2 GiB.encrypt]} / ${per_byte[2 GiB.decrypt]}")"
fi
empty="256 MiB of empty lines" text="256 MiB"
# An empty line becomes a carriage return and a line feed: encrypt writes twice the file's bytes,
# ordinary text a few per cent more. The written floor shows what that alone costs on this disk.
printf '\nencrypt of empty lines per byte / of text lines per byte (256 MiB): %.2f\n' \
    "$(calc "${per_byte[$empty.encrypt]} / ${per_byte[$text.encrypt]}")"
printf '  the same for the written floor (writing what encrypt writes): %.2f\n' \
    "$(calc "${per_byte[$empty.written]} / ${per_byte[$text.written]}")"
printf '  bytes written per byte of the file: empty lines %.3f, text lines %.3f\n' \
    "$(calc "${written[$empty]} / (256 * $MiB)")" "$(calc "${written[$text]} / (256 * $MiB)")"
printf '  per byte written, encrypt of empty lines / of text lines: %.2f\n' \
    "$(calc "(${per_byte[$empty.encrypt]} / ${written[$empty]}) / \
        (${per_byte[$text.encrypt]} / ${written[$text]})")"
printf '  encrypt / written floor: empty lines %.2f, text lines %.2f\n' \
    "$(calc "${per_byte[$empty.encrypt]} / ${per_byte[$empty.written]}")" \
    "$(calc "${per_byte[$text.encrypt]} / ${per_byte[$text.written]}")"
printf '1 KiB: encrypt click / floor %.2f\n' \
    "$(calc "${per_byte[1 KiB.encrypt]} / ${per_byte[1 KiB.floor]}")"
