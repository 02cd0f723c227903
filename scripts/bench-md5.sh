#!/usr/bin/env bash
# Compares the project's MD5 (common/md5.cpp) with md5sum and OpenSSL.
#
# Builds bench/md5_bench (Release, in build-bench/), writes a file of
# pseudo-random data to a temporary folder and prints, side by side, the
# throughput of md5sum, `openssl md5`, OpenSSL in-process and the project's
# Md5OfFile on that file, then the in-memory figures of the Google Benchmark
# runs, the ratios, and whether all the digests agree (exit status 1 if not).
#
# Environment:
#   BUILD_DIR  build folder (default build-bench)
#   SIZE_MIB   size of the test file in MiB (default 256)
#   RUNS       runs per tool; the best is reported (default 3)
#   MD5_BENCH  an already built md5_bench to use instead of building one
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench}
SIZE_MIB=${SIZE_MIB:-256}
RUNS=${RUNS:-3}

# OpenSSL's headers, for the side-by-side figure.
if ! dpkg -s libssl-dev >/dev/null 2>&1; then
  echo "libssl-dev is missing: installing it"
  if [[ $(id -u) -eq 0 ]]; then
    apt-get install -y libssl-dev
  else
    sudo apt-get install -y libssl-dev
  fi
fi

if [[ -n ${MD5_BENCH:-} ]]; then
  bench=$MD5_BENCH
else
  echo "== building md5_bench (Release) in $BUILD_DIR"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRO_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target md5_bench
  bench=$BUILD_DIR/bench/md5_bench
fi
[[ -x $bench ]] || { echo "no md5_bench at $bench" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/bench-md5.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
file=$tmp/random.bin
echo "== writing $SIZE_MIB MiB of pseudo-random data to $file"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom >"$file"
bytes=$(stat -c %s "$file")

now_ns() { date +%s%N; }

# best_of CMD...: runs CMD $RUNS times (the file stays in the page cache),
# leaves the best time in seconds in $best and the last output in $out.
best_of() {
  local i start end t
  best=
  for ((i = 0; i < RUNS; i++)); do
    start=$(now_ns)
    out=$("$@")
    end=$(now_ns)
    t=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }')
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
}
mibps() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.1f", b / s / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
upper() { tr '[:lower:]' '[:upper:]'; }

cat "$file" >/dev/null  # into the page cache before anything is timed

best_of md5sum "$file"
md5sum_digest=$(awk '{ print $1 }' <<<"$out" | upper)
md5sum_s=$best
md5sum_rate=$(mibps "$md5sum_s")

have_openssl_cli=0
if command -v openssl >/dev/null; then
  have_openssl_cli=1
  best_of openssl md5 "$file"
  openssl_cli_digest=$(awk '{ print $NF }' <<<"$out" | upper)
  openssl_cli_s=$best
  openssl_cli_rate=$(mibps "$openssl_cli_s")
fi

# The project's Md5OfFile and OpenSSL's EVP over the same 1 MiB reads, in process.
file_out=$("$bench" --file "$file" --openssl)
ours_digest=$(awk '$1 == "vantro" { print $2 }' <<<"$file_out")
ours_rate=$(awk '$1 == "vantro" { print $3 }' <<<"$file_out")
ours_s=$(awk '$1 == "vantro" { gsub(/[()]/, "", $5); print $5 }' <<<"$file_out")
openssl_file_digest=$(awk '$1 == "openssl" && length($2) == 32 { print $2 }' <<<"$file_out")
openssl_file_rate=$(awk '$1 == "openssl" && length($2) == 32 { print $3 }' <<<"$file_out")
openssl_file_s=$(awk '$1 == "openssl" && length($2) == 32 { gsub(/[()]/, "", $5); print $5 }' <<<"$file_out")

# In memory: Google Benchmark, median of three repetitions.
echo "== running the Google Benchmark cases (1 MiB and 64 MiB buffers)"
csv=$("$bench" --benchmark_filter='^BM_(Md5Of|OpenSslMd5)/' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)
# bytes_per_second of a case's median, in MiB/s.
bm_rate() {
  awk -F, -v name="\"$1_median\"" '$1 == name { printf "%.1f", $6 / 1048576 }' <<<"$csv"
}
bm_ours_1=$(bm_rate BM_Md5Of/1048576)
bm_ours_64=$(bm_rate BM_Md5Of/67108864)
bm_ossl_1=$(bm_rate BM_OpenSslMd5/1048576)
bm_ossl_64=$(bm_rate BM_OpenSslMd5/67108864)

echo
echo "MD5 of a $SIZE_MIB MiB file of random data, in the page cache; best of $RUNS runs"
printf '  %-34s %10s %9s  %s\n' tool MiB/s seconds digest
printf '  %-34s %10s %9s  %s\n' "md5sum ($(md5sum --version | awk 'NR == 1 { print $NF }'))" \
  "$md5sum_rate" "$md5sum_s" "$md5sum_digest"
if ((have_openssl_cli)); then
  printf '  %-34s %10s %9s  %s\n' "openssl md5 ($(openssl version | awk '{ print $2 }'))" \
    "$openssl_cli_rate" "$openssl_cli_s" "$openssl_cli_digest"
fi
if [[ -n $openssl_file_rate ]]; then
  printf '  %-34s %10s %9s  %s\n' "OpenSSL EVP in process, 1 MiB reads" \
    "$openssl_file_rate" "$openssl_file_s" "$openssl_file_digest"
fi
printf '  %-34s %10s %9s  %s\n' "common::Md5OfFile (ours)" "$ours_rate" "$ours_s" "$ours_digest"

echo
echo "In memory (Google Benchmark, median of 3), MiB/s"
printf '  %-34s %10s %10s\n' "" "1 MiB" "64 MiB"
printf '  %-34s %10s %10s\n' "common::Md5Of (ours)" "$bm_ours_1" "$bm_ours_64"
if [[ -n $bm_ossl_64 ]]; then
  printf '  %-34s %10s %10s\n' "OpenSSL EVP_Digest (MD5)" "$bm_ossl_1" "$bm_ossl_64"
else
  echo "  (md5_bench was built without OpenSSL)"
fi

echo
echo "Ratios (ours / theirs; above 1 means ours is faster)"
printf '  %-40s %s\n' "file: ours / md5sum" "$(ratio "$ours_rate" "$md5sum_rate")"
if ((have_openssl_cli)); then
  printf '  %-40s %s\n' "file: ours / openssl md5" "$(ratio "$ours_rate" "$openssl_cli_rate")"
fi
if [[ -n $openssl_file_rate ]]; then
  printf '  %-40s %s\n' "file: ours / OpenSSL in process" "$(ratio "$ours_rate" "$openssl_file_rate")"
fi
if [[ -n $bm_ossl_64 ]]; then
  printf '  %-40s %s\n' "memory 1 MiB: ours / OpenSSL" "$(ratio "$bm_ours_1" "$bm_ossl_1")"
  printf '  %-40s %s\n' "memory 64 MiB: ours / OpenSSL" "$(ratio "$bm_ours_64" "$bm_ossl_64")"
fi

echo
digests=("$md5sum_digest" "$ours_digest")
((have_openssl_cli)) && digests+=("$openssl_cli_digest")
[[ -n $openssl_file_digest ]] && digests+=("$openssl_file_digest")
if [[ $(printf '%s\n' "${digests[@]}" | sort -u | wc -l) -eq 1 && -n $ours_digest ]]; then
  echo "Digests agree: $ours_digest"
else
  echo "DIGESTS DIFFER: ${digests[*]}" >&2
  exit 1
fi
