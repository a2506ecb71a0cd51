#!/usr/bin/env bash
# Lists the functions of `hopscope` that a trace runs, one mangled name a line, sorted: the
# list src/app/hot_functions.txt from which the build lays these functions out side by side
# (src/app/CMakeLists.txt). The system maps a program's code into memory some pages at a time
# around each page it runs, so code that a trace runs, spread over the whole program, would
# make most of the program resident; side by side it is a few hundred kilobytes.
#
# Usage: tools/hot_functions.sh BUILD_DIR [HOST...] > src/app/hot_functions.txt
#   BUILD_DIR is a Release build tree (its hopscope and build-tree marker are used). Each HOST
#   is traced too, in the same ways: a route of several located hops runs code that the
#   loopback's one hop does not. In the test network, as root:
#     tests/testbed/testbed.sh up
#     tests/testbed/testbed.sh exec client tools/hot_functions.sh build far.hop.test
#     tests/testbed/testbed.sh down
# Runs traces of the loopback address, given as an address and as a name, under valgrind's
# callgrind, with and without names,
# serial and fast, in each output format, with and without LOC look-ups, and collects every
# function of the program that ran. Needs valgrind and python3. A name the program no
# longer has is passed over by the linker, and a function missing from the list is only
# placed after the listed ones, so a list that has aged costs memory, never correctness.
set -euo pipefail

build=${1:?usage: hot_functions.sh BUILD_DIR [HOST...]}
shift
prog=$build/src/app/hopscope
[ -x "$prog" ] || { echo "no $prog" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A data folder whose networks cache places the loopback network, so that located hops are
# traced too (the build's own caches place none).
mkdir -p "$work/data/cache_files"
printf '127.0.0 37 52N 122 16W loopback.example\n' >"$work/data/cache_files/networks.cache"
: >"$work/data/cache_files/hosts.cache"
: >"$work/data/cache_files/update.cache"

i=0
# An address and a name to resolve (from the hosts file), so that both ways to the
# destination's address are run; unlocated and located.
wheres=("--trace 127.0.0.1" "--trace localhost" "--data-dir $work/data --trace 127.0.0.1")
for host in "$@"; do wheres+=("--trace $host"); done
for where in "${wheres[@]}"; do
    for names in "" -n; do
        for mode in --serial --fast; do
            for format in "" --tab --json; do
                for loc in "" --no-loc-records; do
                    i=$((i + 1))
                    # shellcheck disable=SC2086 # empty words are meant to vanish
                    valgrind -q --tool=callgrind --dump-instr=yes --callgrind-out-file="$work/$i.out" \
                        "$prog" $names $mode $format $where $loc >/dev/null 2>&1 || true
                done
            done
        done
    done
done

python3 - "$prog" "$work" <<'EOF'
import bisect, glob, re, subprocess, sys

prog, work = sys.argv[1], sys.argv[2]
symbols = []
for line in subprocess.run(["nm", "-S", "--defined-only", prog], capture_output=True, text=True, check=True).stdout.splitlines():
    parts = line.split()
    if len(parts) == 4 and parts[2] in "tTwW":
        symbols.append((int(parts[0], 16), int(parts[1], 16), parts[3]))
symbols.sort()
starts = [s[0] for s in symbols]
ran = set()
for path in glob.glob(work + "/*.out"):
    objects, current, address = {}, None, 0
    for line in open(path, errors="replace"):
        m = re.match(r"^(c?ob)=\((\d+)\)(.*)", line)
        if m:
            if m.group(3).strip():
                objects[m.group(2)] = m.group(3).strip()
            if m.group(1) == "ob":
                current = objects.get(m.group(2))
            continue
        m = re.match(r"^(0x[0-9a-f]+|[+-]\d+|\*)\s", line)
        if not m:
            continue
        word = m.group(1)
        if word.startswith("0x"):
            address = int(word, 16)
        elif word[0] in "+-":
            address += int(word)
        if current and current.endswith("/hopscope"):
            k = bisect.bisect_right(starts, address) - 1
            if k >= 0 and address < symbols[k][0] + symbols[k][1]:
                ran.add(symbols[k][2])
sys.stdout.write("".join(name + "\n" for name in sorted(ran)))
EOF
