#!/usr/bin/env bash
# Uploads the same file to a local real S3 server with our multipart uploader,
# with `aws s3 cp` (Debian awscli) and with `rclone copyto` (Debian rclone),
# all with 10 MiB parts and 4 parts in flight, several runs each, and prints
# per client the median wall time, CPU time (user+sys) and peak RSS of the
# client process, the ratios against each peer and how close our CPU time
# comes to one SHA-256 pass over the file, at the block size our uploader
# hands the digest per call (seen by preloading bench_digest_sizes into a
# small upload). Every client's object is fetched back by curl on every run
# and checked by its SHA-256.
#
#   bench/upload_compare.sh [BUILD_DIR]
#
# Settings (environment): SIZE_MIB (1024), RUNS (5), PART_MIB (10),
# CONCURRENCY (4), RGW_DIR (/tmp/rgw-upload-compare), RGW_PORT (7490),
# RGW_MON_PORT (3390), RGW_MON_PORT_V1 (6799), OSTREL_TOOLS_DIR (the folder
# holding s3-server/; ../shared/tools beside the checkout).
# A server already answering in RGW_DIR is used as it is; otherwise one is
# started on bluestore (the data would not fit the default in-memory store)
# and stopped again at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
size_mib=${SIZE_MIB:-1024}
runs=${RUNS:-5}
part_mib=${PART_MIB:-10}
concurrency=${CONCURRENCY:-4}
bucket=ostrel-upload-compare
key=compare/upload.bin

export RGW_DIR=${RGW_DIR:-/tmp/rgw-upload-compare}
export RGW_PORT=${RGW_PORT:-7490}
export RGW_MON_PORT=${RGW_MON_PORT:-3390}
export RGW_MON_PORT_V1=${RGW_MON_PORT_V1:-6799}
export RGW_OSD_STORE=${RGW_OSD_STORE:-bluestore}
export RGW_STORE_BYTES=${RGW_STORE_BYTES:-34359738368}
export RGW_HOST_BUCKETS="$bucket"

bench_name=upload_compare
. "$here/compare_common.sh" "${1:-}"

install_peers openssl
build_ours bench_upload_bench_main bench_digest_sizes
ours="$build/bench/bench_upload_bench_main"
digest_sizes="$build/bench/libbench_digest_sizes.so"
[ -f "$digest_sizes" ] || die "$digest_sizes was not built"
start_server
# The part size and the parts in flight of every client are the same.
configure_peers "multipart_threshold = ${part_mib}MB" "multipart_chunksize = ${part_mib}MB" \
  "max_concurrent_requests = $concurrency"
ensure_bucket "$bucket"

file="$work/upload.bin"
echo "upload_compare: writing a ${size_mib} MiB file of random bytes" >&2
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$file"
size_bytes=$(stat -c %s "$file")
file_sum=$(file_sha256 "$file")

remove_object() {
  aws_s3 s3api delete-object --bucket "$bucket" --key "$key" >/dev/null 2>&1 || true
}

# One measured run, checked for the object it left: its bytes fetched back.
measure() {
  local client=$1; shift
  remove_object
  measure_process "$client" "$@"
  check_object "$client" "$bucket" "$key" "$file_sum"
}

# The process itself, without part bodies: an empty file sends one empty part.
: >"$work/empty.bin"
remove_object
/usr/bin/time -f '%M' -o "$work/idle.out" "$ours" "$bucket" "$key" "$work/empty.bin" "$part_mib" "$concurrency" \
  >"$work/run.out" 2>&1 || { cat "$work/run.out" >&2; die "ours failed on an empty file"; }
idle_rss=$(awk '{print $1 / 1024}' "$work/idle.out")

# The block our uploader hands the digest per call, seen in an upload of two
# and a half parts: the call size that carries the most bytes.
head -c "$((part_mib * 1024 * 1024 * 5 / 2))" "$file" >"$work/probe.bin"
remove_object
OSTREL_DIGEST_SIZES="$work/digest-sizes" LD_PRELOAD="$digest_sizes" \
  "$ours" "$bucket" "$key" "$work/probe.bin" "$part_mib" "$concurrency" >"$work/run.out" 2>&1 ||
  { cat "$work/run.out" >&2; die "ours failed on the probe file"; }
grep -q '^dropped' "$work/digest-sizes" && die "too many digest call sizes to tell the block size"
hash_block=$(awk '{bytes[$1] += $1 * $2} END {for (s in bytes) if (bytes[s] > most) {most = bytes[s]; block = s}; print block}' \
  "$work/digest-sizes")
[ -n "$hash_block" ] && [ "$hash_block" -gt 0 ] || die "the probe upload made no digest calls"
rm -f "$work/probe.bin"

clients=(ours aws-cli rclone)
for ((i = 1; i <= runs; i++)); do
  echo "upload_compare: run $i of $runs" >&2
  measure ours "$ours" "$bucket" "$key" "$file" "$part_mib" "$concurrency"
  measure aws-cli "${aws_cmd[@]}" s3 cp --no-progress "$file" "s3://$bucket/$key"
  measure rclone "${rclone_cmd[@]}" copyto "$file" "bench:$bucket/$key" \
    --s3-chunk-size "${part_mib}M" --s3-upload-cutoff "${part_mib}M" --s3-upload-concurrency "$concurrency"
done
remove_object

# --- figures ---------------------------------------------------------------
collect_figures "${clients[@]}"

gib=$(awk -v b="$size_bytes" 'BEGIN {print b / 1073741824}')
echo
echo "upload of $size_mib MiB, ${part_mib} MiB parts, $concurrency in flight, median of $runs runs"
echo "every object's sha256 checked on every run"
print_figures "${clients[@]}"
echo
for c in "${clients[@]}"; do
  printf 'cpu s per GiB %s: %.2f\n' "$c" "$(awk -v x="${cpu[$c]}" -v g="$gib" 'BEGIN {print x / g}')"
done
echo
print_ratios cpu cpu
print_ratios wall wall
print_ratios rss rss

# The floor: every part is hashed once for its signature, in calls of
# hash_block bytes.
sha_kbps=$(openssl speed -evp sha256 -bytes "$hash_block" -seconds 3 2>/dev/null | awk '/^sha256/ {sub(/k$/, "", $NF); print $NF}')
[ -n "$sha_kbps" ] || die "openssl speed gave no figure for $hash_block-byte blocks"
floor=$(awk -v b="$size_bytes" -v k="$sha_kbps" 'BEGIN {printf "%.2f", b / (k * 1000)}')
echo
echo "sha-256 floor: $floor s cpu for this file in $hash_block-byte calls, as our uploader hashes" \
  "(openssl speed -bytes $hash_block: $(awk -v k="$sha_kbps" 'BEGIN {printf "%.0f", k / 1000}') MB/s);" \
  "ours: ${cpu[ours]} s = $(awk -v a="${cpu[ours]}" -v f="$floor" 'BEGIN {printf "%.2f", a / f}') x the floor"

lower_peer_cpu=$(smaller "${cpu[aws-cli]}" "${cpu[rclone]}")
faster_peer_wall=$(smaller "${wall[aws-cli]}" "${wall[rclone]}")
bound=$((concurrency * part_mib))
echo "goal cpu <= half of the lower peer ($lower_peer_cpu s): $(verdict "${cpu[ours]}" "$lower_peer_cpu" 'a <= b / 2')"
echo "goal wall <= the faster peer ($faster_peer_wall s): $(verdict "${wall[ours]}" "$faster_peer_wall" 'a <= b')"
growth=$(awk -v r="${rss[ours]}" -v i="$idle_rss" 'BEGIN {printf "%.1f", r - i}')
echo "peak RSS ours: ${rss[ours]} MiB = $idle_rss MiB for the idle process (an empty file) + $growth MiB;" \
  "bound: $concurrency x $part_mib MiB = $bound MiB of part bodies plus a few MiB:" \
  "$(verdict "$growth" "$bound" 'a <= b + 4')"
