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
# a user gets them. Each part's figures come from its own runs only, and
# every client's result is checked on every run by its SHA-256 (the
# downloaded file, or each uploaded object fetched back by curl).
#
#   bench/transfer_compare.sh [BUILD_DIR] [engine] [download] [folder]
#
# Settings (environment): SIZE_MIB (1024), SMALL_MIB (256), RUNS (5),
# FILES (2000), FILE_KIB (4), RGW_DIR (/tmp/rgw-transfer-compare),
# RGW_PORT (7492), RGW_MON_PORT (3392), RGW_MON_PORT_V1 (6797),
# OSTREL_TOOLS_DIR (the folder holding s3-server/; ../shared/tools beside
# the checkout). A server already answering in RGW_DIR is used as it is, for
# every part. Otherwise each part runs on a server of its own in RGW_DIR
# (stopped again at the end): the engine and folder parts on bluestore
# (RGW_OSD_STORE; the engine's runs would not fit in memory), the download
# part on the in-memory store when both objects fit in the machine's
# available memory (else on bluestore), with its target on tmpfs
# (/dev/shm) when that has room too, so that the server's writes and the
# target's do not meet on one disk; the output says which was used.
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
# The store of the parts whose data stays on disk, and that of all parts when set.
chosen_store=${RGW_OSD_STORE:-}
disk_store=${RGW_OSD_STORE:-bluestore}
disk_store_bytes=${RGW_STORE_BYTES:-34359738368}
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

# The server for a part: on STORE of BYTES, with the peers set up for it and
# the bucket there.
use_server() {
  start_server "$1" "$2"
  configure_peers
  ensure_bucket "$bucket"
}

# The large file of random bytes the engine uploads and the download fetches.
if wants engine || wants download; then
  big="$work/big.bin"
  echo "transfer_compare: writing a $size_mib MiB file of random bytes" >&2
  head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$big"
fi

# --- engine ------------------------------------------------------------------
if wants engine; then
  use_server "$disk_store" "$disk_store_bytes"
  echo >&2
  echo "engine: server store $server_store"
  "$engine" "$bucket" "$big" "$runs" || die "the engine benchmark failed"
  echo
fi

# --- download ----------------------------------------------------------------
if wants download; then
  begin_part download
  small="$work/small.bin"
  head -c "$((small_mib * 1024 * 1024))" "$big" >"$small"
  big_bytes=$(stat -c %s "$big")
  small_bytes=$(stat -c %s "$small")
  big_sum=$(file_sha256 "$big")
  small_sum=$(file_sha256 "$small")

  # The server's objects in memory when both fit beside a spare 2 GiB of the
  # available memory; the in-memory store's capacity with room for the
  # server's own bookkeeping.
  objects_bytes=$((big_bytes + small_bytes))
  store=${chosen_store:-bluestore}
  store_bytes=$disk_store_bytes
  if [ -z "$chosen_store" ] && [ $((objects_bytes + (2 << 30))) -le "$(memory_available)" ]; then
    store=memstore
    store_bytes=$((2 * objects_bytes + (1 << 30)))
  fi
  use_server "$store" "$store_bytes"
  in_memory=0
  [ "$server_store" = memstore ] && in_memory=$objects_bytes
  # Where the clients write: tmpfs when it holds the larger object beside
  # what the server keeps in memory.
  make_memory_folder "$big_bytes" "$in_memory"
  fetched=$memory_folder

  # Put up as the program puts up large files: multipart, 10 MiB parts.
  for name in big small; do
    "$uploader" "$bucket" "download/$name.bin" "$work/$name.bin" 10 4 >/dev/null || die "cannot upload $name.bin"
  done

  # One measured download into TARGET, checked against the source by its
  # SHA-256 on every run.
  fetch() {
    local client=$1 target=$2 sum=$3; shift 3
    find "$fetched" -mindepth 1 -delete
    measure_process "$client" "$@"
    [ -f "$target" ] || die "$client wrote no $target"
    local got
    got=$(file_sha256 "$target")
    [ "$got" = "$sum" ] || die "$client wrote other bytes than the object's (sha256 $got, not $sum)"
  }
  for ((i = 1; i <= runs; i++)); do
    echo "transfer_compare: download run $i of $runs" >&2
    fetch ours "$fetched/big.bin" "$big_sum" "$worker" download "$bucket" download/big.bin "$fetched/big.bin"
    fetch aws-cli "$fetched/big.bin" "$big_sum" "${aws_cmd[@]}" s3 cp --no-progress \
      "s3://$bucket/download/big.bin" "$fetched/big.bin"
    fetch rclone "$fetched/big.bin" "$big_sum" "${rclone_cmd[@]}" copy "bench:$bucket/download/big.bin" "$fetched"
    fetch ours-small "$fetched/small.bin" "$small_sum" "$worker" download "$bucket" download/small.bin \
      "$fetched/small.bin"
  done
  find "$fetched" -mindepth 1 -delete

  collect_figures ours aws-cli rclone ours-small
  echo
  echo "download of $size_mib MiB, median of $runs runs, each file's sha256 checked"
  echo "server store: $server_store$([ "$started" = 1 ] || echo ", a server already running in $RGW_DIR");" \
    "download target: $memory_folder_kind"
  print_figures ours aws-cli rclone
  echo
  print_ratios cpu cpu
  print_ratios wall wall
  print_ratios rss rss
  printf 'peak RSS ours: %.1f MiB for %s MiB (%s bytes), %.1f MiB for %s MiB (%s bytes)\n' "${rss[ours]}" "$size_mib" \
    "$big_bytes" "${rss[ours-small]}" "$small_mib" "$small_bytes"
  faster_wall=$(smaller "${wall[aws-cli]}" "${wall[rclone]}")
  echo "goal cpu <= 0.6 x rclone's (${cpu[rclone]} s): $(verdict "${cpu[ours]}" "${cpu[rclone]}" 'a <= 0.6 * b')"
  echo "goal wall below both peers ($faster_wall s): $(verdict "${wall[ours]}" "$faster_wall" 'a < b')"
  echo "goal RSS flat in the object size (within 2 MiB from $small_mib to $size_mib MiB):" \
    "$(verdict "${rss[ours]}" "${rss[ours-small]}" 'a - b <= 2')"
  echo
  aws_s3 s3 rm --quiet --recursive "s3://$bucket/download/" >/dev/null || true
fi

# --- folder ------------------------------------------------------------------
if wants folder; then
  begin_part folder
  use_server "$disk_store" "$disk_store_bytes"
  folder="$work/folder"
  mkdir -p "$folder"
  echo "transfer_compare: writing $files files of $file_kib KiB" >&2
  head -c "$((files * file_kib * 1024))" /dev/urandom | split -b "$((file_kib * 1024))" -a 6 -d - "$folder/file-"
  folder_manifest "$folder" >"$work/folder.sha256"

  # One measured upload below PREFIX, checked by fetching every object back:
  # the folder's files below PREFIX + WITHIN, names and bytes, and nothing
  # else. Ours puts the folder itself below the prefix, as a dropped folder.
  send() {
    local client=$1 prefix=$2 within=$3; shift 3
    measure_process "$client" "$@"
    check_objects "$client" "$bucket" "$prefix" "$within" "$work/folder.sha256"
  }
  # Every run into a fresh prefix, so no client meets the objects of another.
  for ((i = 1; i <= runs; i++)); do
    echo "transfer_compare: folder run $i of $runs" >&2
    send ours "folder/ours-$i/" folder/ "$worker" upload "$bucket" "$folder" "folder/ours-$i/"
    send aws-cli "folder/aws-$i/" "" "${aws_cmd[@]}" s3 cp --recursive --no-progress --only-show-errors "$folder" \
      "s3://$bucket/folder/aws-$i/"
    send rclone "folder/rclone-$i/" "" "${rclone_cmd[@]}" copy "$folder" "bench:$bucket/folder/rclone-$i/"
  done

  collect_figures ours aws-cli rclone
  echo
  echo "folder of $files files of $file_kib KiB as one upload, median of $runs runs, every object's sha256 checked"
  echo "server store: $server_store$([ "$started" = 1 ] || echo ", a server already running in $RGW_DIR")"
  print_figures ours aws-cli rclone
  echo
  print_ratios wall wall
  print_ratios cpu cpu
  print_ratios rss rss
  # A server of our own goes with all it holds; one that was there is tidied.
  if [ "$started" = 0 ]; then aws_s3 s3 rm --quiet --recursive "s3://$bucket/folder/" >/dev/null || true; fi
fi
