#!/usr/bin/env bash
# The transfer engine against a local real S3 server, in three parts (all by
# default, or the ones named):
#
#   engine    one file uploaded by the multipart uploader alone and as a job
#             through the whole engine (AppState's queue, the transfer
#             thread, the worker), interleaved in one process
#             (bench_engine_upload_main): the CPU time of both and their ratio
#   download  one object fetched by the transfer worker
#             (bench_worker_bench_main download), by `aws s3 cp` (Debian
#             awscli) and by `rclone copy` (Debian rclone), interleaved, and
#             ours again on a smaller object: median wall and CPU time, the
#             ratios against each peer, our peak RSS for both object sizes
#   folder    a folder of many small files uploaded as one job by the worker
#             (bench_worker_bench_main upload), by `aws s3 cp --recursive`
#             and by `rclone copy`, interleaved: median wall time and ratios
#
# The peers run with their default settings (parts, requests in flight), as
# a user gets them.
#
#   bench/transfer_compare.sh [BUILD_DIR] [engine] [download] [folder]
#
# Settings (environment): SIZE_MIB (1024), SMALL_MIB (256), RUNS (5),
# FILES (2000), FILE_KIB (4), RGW_DIR (/tmp/rgw-transfer-compare),
# RGW_PORT (7492). A server already answering in RGW_DIR is used as it is;
# otherwise one is started on bluestore (the data would not fit the default
# in-memory store) and stopped again at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_arg=
if [ $# -gt 0 ] && [ "$1" != engine ] && [ "$1" != download ] && [ "$1" != folder ]; then
  build_arg=$1
  shift
fi
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(engine download folder)
size_mib=${SIZE_MIB:-1024}
small_mib=${SMALL_MIB:-256}
runs=${RUNS:-5}
files=${FILES:-2000}
file_kib=${FILE_KIB:-4}
bucket=ostrel-transfer-compare

export RGW_DIR=${RGW_DIR:-/tmp/rgw-transfer-compare}
export RGW_PORT=${RGW_PORT:-7492}
export RGW_MON_PORT=${RGW_MON_PORT:-3392}
export RGW_MON_PORT_V1=${RGW_MON_PORT_V1:-6797}
export RGW_OSD_STORE=${RGW_OSD_STORE:-bluestore}
export RGW_STORE_BYTES=${RGW_STORE_BYTES:-34359738368}
export RGW_HOST_BUCKETS="$bucket"

bench_name=transfer_compare
. "$here/compare_common.sh" "$build_arg"

for part in "${parts[@]}"; do
  case "$part" in engine | download | folder) ;; *) die "unknown part \"$part\" (engine, download, folder)" ;; esac
done
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }

install_peers
build_ours bench_engine_upload_main bench_worker_bench_main bench_upload_bench_main
engine="$build/bench/bench_engine_upload_main"
worker="$build/bench/bench_worker_bench_main"
uploader="$build/bench/bench_upload_bench_main"
start_server
configure_peers
ensure_bucket "$bucket"

# The large file of random bytes the engine uploads and the download fetches.
if wants engine || wants download; then
  big="$work/big.bin"
  echo "transfer_compare: writing a $size_mib MiB file of random bytes" >&2
  head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$big"
fi

# --- engine ------------------------------------------------------------------
if wants engine; then
  echo >&2
  "$engine" "$bucket" "$big" "$runs" || die "the engine benchmark failed"
  echo
fi

# --- download ----------------------------------------------------------------
if wants download; then
  small="$work/small.bin"
  head -c "$((small_mib * 1024 * 1024))" "$big" >"$small"
  # Put up as the program puts up large files: multipart, 10 MiB parts.
  for name in big small; do
    "$uploader" "$bucket" "download/$name.bin" "$work/$name.bin" 10 4 >/dev/null || die "cannot upload $name.bin"
  done
  big_bytes=$(stat -c %s "$big")
  small_bytes=$(stat -c %s "$small")

  # One measured download into TARGET, checked against the source file on
  # the first run (size on every run).
  fetch() {
    local client=$1 target=$2 source=$3 run=$4; shift 4
    rm -rf "$work/fetched"
    mkdir -p "$work/fetched"
    measure_process "$client" "$@"
    [ "$(stat -c %s "$target" 2>/dev/null || echo 0)" = "$(stat -c %s "$source")" ] ||
      die "$client wrote $(stat -c %s "$target" 2>/dev/null || echo no) bytes instead of $(stat -c %s "$source")"
    if [ "$run" = 1 ]; then cmp -s "$target" "$source" || die "$client wrote other bytes than the object's"; fi
  }
  for ((i = 1; i <= runs; i++)); do
    echo "transfer_compare: download run $i of $runs" >&2
    fetch ours "$work/fetched/big.bin" "$big" "$i" "$worker" download "$bucket" download/big.bin "$work/fetched/big.bin"
    fetch aws-cli "$work/fetched/big.bin" "$big" "$i" "${aws_cmd[@]}" s3 cp --no-progress \
      "s3://$bucket/download/big.bin" "$work/fetched/big.bin"
    fetch rclone "$work/fetched/big.bin" "$big" "$i" "${rclone_cmd[@]}" copy "bench:$bucket/download/big.bin" \
      "$work/fetched"
    fetch ours-small "$work/fetched/small.bin" "$small" "$i" "$worker" download "$bucket" download/small.bin \
      "$work/fetched/small.bin"
  done
  rm -rf "$work/fetched"

  collect_figures ours aws-cli rclone ours-small
  echo
  echo "download of $size_mib MiB, median of $runs runs"
  print_figures ours aws-cli rclone
  echo
  print_ratios cpu cpu
  print_ratios wall wall
  printf 'peak RSS ours: %.1f MiB for %s MiB (%s bytes), %.1f MiB for %s MiB (%s bytes)\n' "${rss[ours]}" "$size_mib" \
    "$big_bytes" "${rss[ours-small]}" "$small_mib" "$small_bytes"
  cheaper_cpu=$(smaller "${cpu[aws-cli]}" "${cpu[rclone]}")
  faster_wall=$(smaller "${wall[aws-cli]}" "${wall[rclone]}")
  echo "goal cpu <= half of the cheaper peer ($cheaper_cpu s): $(verdict "${cpu[ours]}" "$cheaper_cpu" 'a <= b / 2')"
  echo "goal wall below both peers ($faster_wall s): $(verdict "${wall[ours]}" "$faster_wall" 'a < b')"
  echo "goal RSS flat in the object size (within 2 MiB from $small_mib to $size_mib MiB):" \
    "$(verdict "${rss[ours]}" "${rss[ours-small]}" 'a - b <= 2')"
  echo
  aws_s3 s3 rm --quiet --recursive "s3://$bucket/download/" >/dev/null || true
fi

# --- folder ------------------------------------------------------------------
if wants folder; then
  folder="$work/folder"
  mkdir -p "$folder"
  echo "transfer_compare: writing $files files of $file_kib KiB" >&2
  head -c "$((files * file_kib * 1024))" /dev/urandom | split -b "$((file_kib * 1024))" -a 6 -d - "$folder/file-"

  # One measured upload below PREFIX, checked by counting what arrived there.
  send() {
    local client=$1 prefix=$2; shift 2
    measure_process "$client" "$@"
    local arrived
    arrived=$(aws_s3 s3 ls --recursive "s3://$bucket/$prefix" | wc -l)
    [ "$arrived" = "$files" ] || die "$client put $arrived objects below $prefix instead of $files"
  }
  # Every run into a fresh prefix, so no client meets the objects of another.
  for ((i = 1; i <= runs; i++)); do
    echo "transfer_compare: folder run $i of $runs" >&2
    send ours "folder/ours-$i/" "$worker" upload "$bucket" "$folder" "folder/ours-$i/"
    send aws-cli "folder/aws-$i/" "${aws_cmd[@]}" s3 cp --recursive --no-progress --only-show-errors "$folder" \
      "s3://$bucket/folder/aws-$i/"
    send rclone "folder/rclone-$i/" "${rclone_cmd[@]}" copy "$folder" "bench:$bucket/folder/rclone-$i/"
  done

  collect_figures ours aws-cli rclone
  echo
  echo "folder of $files files of $file_kib KiB as one upload, median of $runs runs"
  print_figures ours aws-cli rclone
  echo
  print_ratios wall wall
  # A server of our own goes with all it holds; one that was there is tidied.
  if [ "$started" = 0 ]; then aws_s3 s3 rm --quiet --recursive "s3://$bucket/folder/" >/dev/null || true; fi
fi
