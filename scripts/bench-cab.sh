#!/usr/bin/env bash
# Compares the cabinet writer and reader (tools/vantro-cab) with gcab and
# cabextract, side by side in one run on the same 64 MiB of mixed files: text
# (C headers, licences), binaries (shared libraries) and already-compressed data
# (gzip files from the system's documentation), flat in one folder.
#
# Each operation runs on files, as a whole program, RUNS times in alternating
# order; the best time counts. Peak memory comes from GNU time. Both readers'
# output is compared with the input, so a fast wrong reader shows.
#
# Environment:
#   BUILD_DIR  build folder (default build-bench, Release)
#   SIZE_MIB   size of the data set in MiB (default 64)
#   RUNS       runs per tool (default 5)
#   VANTRO_CAB an already built vantro-cab to use instead of building one
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench}
SIZE_MIB=${SIZE_MIB:-64}
RUNS=${RUNS:-5}

for tool in gcab cabextract /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

if [[ -n ${VANTRO_CAB:-} ]]; then
  cab=$VANTRO_CAB
else
  echo "== building vantro-cab (Release) in $BUILD_DIR"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRO_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target vantro-cab
  cab=$BUILD_DIR/program/vantro-cab
fi
cab=$(realpath "$cab")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/bench-cab.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
data=$tmp/data
mkdir -p "$data"

# fill PREFIX MIB FILE...: copies the files (flat, numbered) until MIB MiB are there.
fill() {
  local prefix=$1 limit=$(($2 * 1048576)) total=0 i=0 file size
  shift 2
  for file in "$@"; do
    [[ -f $file && -r $file ]] || continue
    size=$(stat -L -c %s "$file")
    ((size > 0)) || continue
    if ((total + size > limit)); then size=$((limit - total)); fi
    head -c "$size" "$file" >"$data/$(printf '%s%05d_%s' "$prefix" "$i" "$(basename "$file")")"
    total=$((total + size)) i=$((i + 1))
    ((total < limit)) || return 0
  done
  # Not enough such files here: top up with a file of that kind made from what is there.
  if ((total < limit)); then
    head -c $((limit - total)) <(while cat "$@" 2>/dev/null; do :; done) >"$data/${prefix}fill.dat"
  fi
}
text_mib=$((SIZE_MIB * 3 / 8)) bin_mib=$((SIZE_MIB * 3 / 8))
packed_mib=$((SIZE_MIB - text_mib - bin_mib))
echo "== making $SIZE_MIB MiB of data: $text_mib text, $bin_mib binaries, $packed_mib compressed"
mapfile -t texts < <(find /usr/include /usr/share/common-licenses -type f \( -name '*.h' -o -path '*licenses*' \) 2>/dev/null | sort)
mapfile -t bins < <(find /usr/lib/x86_64-linux-gnu /usr/lib /usr/bin -maxdepth 1 -type f -size +20k 2>/dev/null | sort)
mapfile -t packed < <(find /usr/share/doc /usr/share/man -type f -name '*.gz' 2>/dev/null | sort)
fill t "$text_mib" "${texts[@]}"
fill b "$bin_mib" "${bins[@]}"
fill z "$packed_mib" "${packed[@]}"
bytes=$(du -cb "$data"/* | tail -1 | cut -f1)
files=$(ls "$data" | wc -l)
cat "$data"/* >/dev/null  # into the page cache

now_ns() { date +%s%N; }
# measure NAME CMD...: runs CMD under GNU time; appends seconds and peak KiB to NAME's lists.
declare -A best_s peak_kib
measure() {
  local name=$1 start end t kib
  shift
  start=$(now_ns)
  /usr/bin/time -f %M -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
  end=$(now_ns)
  t=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
  kib=$(tail -1 "$tmp/time")
  if [[ -z ${best_s[$name]:-} ]] || awk -v a="$t" -v b="${best_s[$name]}" 'BEGIN { exit !(a < b) }'; then
    best_s[$name]=$t
  fi
  if [[ -z ${peak_kib[$name]:-} ]] || ((kib > ${peak_kib[$name]})); then peak_kib[$name]=$kib; fi
  echo "   $name: ${t}s, ${kib} KiB"
}

cd "$data"
names=(*)
echo "== $files files, $bytes bytes; $RUNS runs each"
for ((run = 0; run < RUNS; run++)); do
  rm -f "$tmp/ours.cab" "$tmp/gcab.cab"
  if ((run % 2)); then
    measure "gcab -c -z" gcab -c -z "$tmp/gcab.cab" "${names[@]}"
    measure "vantro-cab c" "$cab" c "$tmp/ours.cab" "${names[@]}"
  else
    measure "vantro-cab c" "$cab" c "$tmp/ours.cab" "${names[@]}"
    measure "gcab -c -z" gcab -c -z "$tmp/gcab.cab" "${names[@]}"
  fi
done
cabextract -q -t "$tmp/ours.cab" >/dev/null || { echo "cabextract refuses our archive" >&2; exit 1; }

for ((run = 0; run < RUNS; run++)); do
  rm -rf "$tmp/x1" "$tmp/x2"
  mkdir -p "$tmp/x1" "$tmp/x2"
  if ((run % 2)); then
    measure "cabextract" cabextract -q -d "$tmp/x1" "$tmp/ours.cab"
    measure "vantro-cab x" "$cab" x "$tmp/ours.cab" "$tmp/x2"
  else
    measure "vantro-cab x" "$cab" x "$tmp/ours.cab" "$tmp/x2"
    measure "cabextract" cabextract -q -d "$tmp/x1" "$tmp/ours.cab"
  fi
done
diff -rq "$data" "$tmp/x1" >/dev/null || { echo "cabextract's output differs from the input" >&2; exit 1; }
diff -rq "$data" "$tmp/x2" >/dev/null || { echo "vantro-cab's output differs from the input" >&2; exit 1; }
# Our reader on gcab's archive too (not timed against anything: a check).
rm -rf "$tmp/x3" && mkdir -p "$tmp/x3"
"$cab" x "$tmp/gcab.cab" "$tmp/x3" && diff -rq "$data" "$tmp/x3" >/dev/null ||
  { echo "vantro-cab reads gcab's archive wrongly" >&2; exit 1; }

mibps() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.1f", b / s / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ours_size=$(stat -c %s "$tmp/ours.cab") gcab_size=$(stat -c %s "$tmp/gcab.cab")

echo
echo "$files files, $bytes bytes of mixed data; best of $RUNS runs, $(nproc) processors"
printf '  %-14s %9s %9s %14s %12s\n' tool seconds MiB/s archive "peak KiB"
for name in "vantro-cab c" "gcab -c -z"; do
  size=$ours_size
  [[ $name == gcab* ]] && size=$gcab_size
  printf '  %-14s %9s %9s %14s %12s\n' "$name" "${best_s[$name]}" "$(mibps "${best_s[$name]}")" "$size" "${peak_kib[$name]}"
done
for name in "vantro-cab x" "cabextract"; do
  printf '  %-14s %9s %9s %14s %12s\n' "$name" "${best_s[$name]}" "$(mibps "${best_s[$name]}")" "" "${peak_kib[$name]}"
done
echo
echo "Ratios"
printf '  %-46s %s\n' "writer throughput, ours / gcab (aim >= 2)" "$(ratio "${best_s[gcab -c -z]}" "${best_s[vantro-cab c]}")"
printf '  %-46s %s\n' "archive size, ours / gcab (aim <= 1.03)" "$(ratio "$ours_size" "$gcab_size")"
printf '  %-46s %s\n' "reader throughput, ours / cabextract (aim >= 1)" "$(ratio "${best_s[cabextract]}" "${best_s[vantro-cab x]}")"
