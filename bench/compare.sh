#!/bin/bash
# Times the encrypt and decrypt commands on a 256 MiB file of ordinary text lines against shell
# commands that do the same kind of work, in one run, and reports the commands' peak memory at
# 256 MiB and at 2 GiB.
#
# usage: bench/compare.sh [-b BUILD] [-n ROUNDS] [-s] [FOLDER]
#   -b BUILD   the build folder holding bin/command-bench and bin/make-text (default: build-test/ in
#              the project)
#   -n ROUNDS  rounds of every row (default 5); medians are reported
#   -s         skip the 2 GiB memory runs (they need about 7 GiB free in FOLDER)
#   FOLDER     where the test files go, in a fresh subfolder removed afterwards. By default that
#              subfolder is made inside the build folder, so the files are on the build's file
#              system.
#
# Rows (each timed from its start to its end, the program's start and exit included; for the
# commands also the click alone, what a user of the window waits for: the program's exit waits
# for the former file's blocks to be freed, which the window does on a thread of its own):
#   cp+sync      cp FILE COPY && sync COPY
#   tr rewrite   the shell's safe rewrite: tr FILE into a new file, sync it, mv it over FILE. The
#                peer of encrypt and decrypt.
#   openssl      the same with openssl enc -aes-128-ctr in place of tr
#   encrypt      the encrypt command, the backup already there
#   decrypt      the decrypt command on the encrypted file
#   first cp+tr  cp FILE BACKUP && sync BACKUP, then the tr rewrite: the peer of the first encrypt
#   first        the first encrypt, which makes the backup
# Before every row, untimed, the plain text is put back (and the backup, where the row needs one)
# and everything is synced, so each row starts from the same file in the page cache with nothing
# left to write back. The rows take turns within every round.
#
# Then short lines: encrypt of 20,000,000 empty lines (20 MB) and of 20 MB of ordinary text,
# compared per byte with the 256 MiB encrypt. These use the command's own time (the click, as
# `command-bench --seconds` prints it), since starting the program would weigh heavily on 20 MB.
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
for tool in /usr/bin/time openssl; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (Debian packages: time, openssl)" >&2
        exit 1
    fi
done

parent=${1:-$build}
work=$(cd "$(mktemp -d "$parent/compare.XXXXXX")" && pwd)
trap 'rm -rf "$work"' EXIT
# The command's single-instance lock lives under TMPDIR: private to this run.
mkdir "$work/tmp"
export TMPDIR=$work/tmp

readonly MiB=$((1 << 20))
master=$work/master.txt
file=$work/text.txt
backup=$work/text.bak
copy=$work/copy.txt

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs "$@" and prints its wall-clock seconds; a failure ends the benchmark.
timed() {
    local start end
    start=$(now)
    if ! "$@" >/dev/null; then
        echo "$0: failed: $*" >&2
        exit 1
    fi
    end=$(now)
    calc "$end - $start"
}

# The command under /usr/bin/time, its peak memory (KiB) appended to the file $rss and the time
# of its click (what a user of the window waits for) to $work/click.ROW.
rss=$work/rss
measured() {
    local row=$1
    shift
    /usr/bin/time -v -o "$work/time.log" "$command_bench" --seconds "$@" >>"$work/click.$row"
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.log" >>"$rss"
}

copy_and_sync() { cp "$file" "$copy" && sync "$copy"; }
tr_rewrite() { tr 'a-z' 'n-za-m' <"$file" >"$file.new" && sync "$file.new" && mv "$file.new" "$file"; }
openssl_rewrite() {
    openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f \
        -iv 00000000000000000000000000000000 -in "$file" -out "$file.new" &&
        sync "$file.new" && mv "$file.new" "$file"
}
first_peer() { cp "$file" "$backup" && sync "$backup" && tr_rewrite; }

# The plain text in place, the backup there or not, the copy gone, and nothing left to write.
plain() {
    rm -f "$copy" "$file.new"
    cp "$master" "$file"
    if [[ $1 == with-backup ]]; then cp "$master" "$backup"; else rm -f "$backup"; fi
    sync
}

rows=("cp+sync" "tr rewrite" "openssl" "encrypt" "decrypt" "first cp+tr" "first")
declare -A times
record() { times[$1]+="$2 "; }

echo "test folder: $work ($(findmnt -n -o FSTYPE,OPTIONS -T "$work"))"
"$make_text" $((256 * MiB)) "$master"
cp "$master" "$work/warm.txt"
measured warm encrypt "$work/warm.txt"  # a warm-up, not counted
rm -f "$work"/warm.* "$work"/click.* "$rss"

for ((round = 1; round <= rounds; ++round)); do
    plain with-backup; record "cp+sync" "$(timed copy_and_sync)"
    plain with-backup; record "tr rewrite" "$(timed tr_rewrite)"
    plain with-backup; record "openssl" "$(timed openssl_rewrite)"
    plain with-backup; record "encrypt" "$(timed measured encrypt encrypt "$file")"
    sync; record "decrypt" "$(timed measured decrypt decrypt "$file")"
    plain no-backup; record "first cp+tr" "$(timed first_peer)"
    plain no-backup; record "first" "$(timed measured first encrypt "$file")"
    echo "round $round done"
done

declare -A medians
for row in "${rows[@]}"; do
    # shellcheck disable=SC2086
    medians[$row]=$(printf '%s\n' ${times[$row]} | median)
done
peak256=$(sort -n "$rss" | tail -n 1)

printf '\n256 MiB of text lines, medians of %d rounds:\n' "$rounds"
printf '| %-36s | %9s | %-22s | %7s | %-18s |\n' "command" "process s" "ratio" "click s" "ratio"
printf '|%s|%s|%s|%s|%s|\n' "--------------------------------------" "----------:" \
    "------------------------" "--------:" "--------------------"
# The click of the commands: their own time, the program's start and end left out.
click_median() { median <"$work/click.$1"; }
row() {
    local name=$1 key=$2 peer=${3:-} peer_name=${4:-} click="" click_ratio=""
    local ratio="1.00 (the peer)"
    if [[ -n $peer ]]; then
        ratio=$(printf '%.2f of %s' "$(calc "${medians[$key]} / ${medians[$peer]}")" "$peer_name")
    fi
    if [[ -f $work/click.$key ]]; then
        click=$(printf '%.3f' "$(click_median "$key")")
        click_ratio=$(printf '%.2f of %s' "$(calc "$click / ${medians[$peer]}")" "$peer_name")
    fi
    printf '| %-36s | %9.3f | %-22s | %7s | %-18s |\n' "$name" "${medians[$key]}" "$ratio" \
        "$click" "$click_ratio"
}
row 'cp FILE COPY && sync COPY' "cp+sync" "tr rewrite" "tr rewrite"
row 'tr to a new file, sync, mv over' "tr rewrite"
row 'openssl enc -aes-128-ctr, sync, mv' "openssl" "tr rewrite" "tr rewrite"
row 'encrypt, backup present' "encrypt" "tr rewrite" "tr rewrite"
row 'decrypt' "decrypt" "tr rewrite" "tr rewrite"
row 'cp to the backup, sync, tr rewrite' "first cp+tr"
row 'first encrypt (makes the backup)' "first" "first cp+tr" "cp+sync+tr"
printf 'targets: encrypt, decrypt and first encrypt at most 0.60 of their peer\n'
printf 'peak memory at 256 MiB: %.1f MiB (largest over the encrypt and decrypt runs)\n' \
    "$(calc "$peak256 / 1024")"

# Short lines against ordinary text, per byte, by the command's own time.
click() {
    local seconds
    seconds=$("$command_bench" --seconds encrypt "$1")
    echo "$seconds"
}
python3 -c "import sys; sys.stdout.buffer.write(b'\n' * 20000000)" >"$work/empty.master"
"$make_text" 20000000 "$work/text20.master"
lines=() text20=() text256=()
for ((round = 1; round <= rounds; ++round)); do
    cp "$work/empty.master" "$work/empty.txt"; rm -f "$work/empty.bak"
    cp "$work/empty.master" "$work/empty.bak"; sync
    lines+=("$(click "$work/empty.txt")")
    cp "$work/text20.master" "$work/text20.txt"; cp "$work/text20.master" "$work/text20.bak"; sync
    text20+=("$(click "$work/text20.txt")")
    plain with-backup
    text256+=("$(click "$file")")
done
lines_s=$(printf '%s\n' "${lines[@]}" | median)
text20_s=$(printf '%s\n' "${text20[@]}" | median)
text256_s=$(printf '%s\n' "${text256[@]}" | median)
per_byte() { calc "$1 / $2 * 1e9"; }
printf '\nencrypt by the click alone, medians of %d (backup present):\n' "$rounds"
printf '  256 MiB of text lines:    %.3f s, %.2f ns per byte\n' "$text256_s" \
    "$(per_byte "$text256_s" $((256 * MiB)))"
printf '  20 MB of text lines:      %.3f s, %.2f ns per byte\n' "$text20_s" \
    "$(per_byte "$text20_s" 20000000)"
printf '  20,000,000 empty lines:   %.3f s, %.2f ns per byte: %.2f times the 256 MiB text,' \
    "$lines_s" "$(per_byte "$lines_s" 20000000)" \
    "$(calc "($lines_s / 20000000) / ($text256_s / (256 * $MiB))")"
printf ' %.2f times the 20 MB text (target at most 1.5)\n' \
    "$(calc "($lines_s / 20000000) / ($text20_s / 20000000)")"
rm -f "$work"/empty.* "$work"/text20.*

if ((large)); then
    : >"$rss"
    rm -f "$master" "$file" "$backup"
    "$make_text" $((2048 * MiB)) "$file"
    sync
    measured large encrypt "$file"
    first2g=$(tail -n 1 "$rss")
    measured large encrypt "$file"
    again2g=$(tail -n 1 "$rss")
    measured large decrypt "$file"
    decrypt2g=$(tail -n 1 "$rss")
    printf '\npeak memory at 2 GiB (target at most 96 MiB): first encrypt of text lines %.1f MiB,' \
        "$(calc "$first2g / 1024")"
    printf ' encrypt again (one line of 2 GiB) %.1f MiB, decrypt %.1f MiB\n' \
        "$(calc "$again2g / 1024")" "$(calc "$decrypt2g / 1024")"
fi
