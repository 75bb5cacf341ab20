#!/usr/bin/env bash
# The usage of a bucket (object count and byte sum) on a local real S3
# server, fetched by our usage fetch, by `aws s3 ls --recursive --summarize`
# (Debian awscli) and by `rclone size` (Debian rclone), interleaved, several
# runs each. Prints per client the median wall time and the peak RSS of the
# client process, the ratios against each peer, and our peak RSS on a bucket
# a quarter of the size, which shows whether memory grows with the bucket.
#
#   bench/usage_compare.sh [BUILD_DIR]
#
# Settings (environment): OBJECTS (20000), RUNS (5), RGW_DIR
# (/tmp/rgw-usage-compare), RGW_PORT (7491), RGW_MON_PORT (3391),
# RGW_MON_PORT_V1 (6798), OSTREL_TOOLS_DIR (the folder holding s3-server/;
# ../shared/tools beside the checkout). A server already answering in
# RGW_DIR is used as it is; otherwise one is started and stopped at the end.
# The three clients' counts must agree on every run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
objects=${OBJECTS:-20000}
small_objects=$((objects / 4))
runs=${RUNS:-5}
big=ostrel-usage-big
small=ostrel-usage-small

export RGW_DIR=${RGW_DIR:-/tmp/rgw-usage-compare}
export RGW_PORT=${RGW_PORT:-7491}
export RGW_MON_PORT=${RGW_MON_PORT:-3391}
export RGW_MON_PORT_V1=${RGW_MON_PORT_V1:-6798}
export RGW_HOST_BUCKETS="$big $small"

bench_name=usage_compare
. "$here/compare_common.sh" "${1:-}"

install_peers
build_ours bench_usage_bench_main
ours="$build/bench/bench_usage_bench_main"
start_server
configure_peers

# --- the buckets: filled up to their object count ---------------------------
prepare() {
  local bucket=$1 want=$2 have
  ensure_bucket "$bucket"
  have=$("$ours" "$bucket" | awk '{print $1}')
  if [ "$have" -lt "$want" ]; then
    echo "usage_compare: writing $((want - have)) objects to $bucket" >&2
    "$ours" "$bucket" --fill "$((want - have))" "$have" || die "cannot fill $bucket"
  fi
  have=$("$ours" "$bucket" | awk '{print $1}')
  [ "$have" -ge "$want" ] || die "$bucket holds $have objects, not $want"
}
prepare "$big" "$objects"
prepare "$small" "$small_objects"

# All three must agree on what they counted in this run.
check_counts() {
  ours_count=$(awk '{print $1}' "$records/ours.out")
  ours_bytes=$(awk '{print $2}' "$records/ours.out")
  aws_count=$(awk '/Total Objects:/ {print $3}' "$records/aws-cli.out")
  aws_bytes=$(awk '/Total Size:/ {print $3}' "$records/aws-cli.out")
  rclone_count=$(grep -o 'Total objects: [^(]*(\?[0-9]*' "$records/rclone.out" | grep -o '[0-9]*$' | head -1)
  rclone_bytes=$(grep -o 'Total size: .*' "$records/rclone.out" | grep -o '([0-9]* [Bb]yte' | grep -o '[0-9]*' | head -1)
  [ "$ours_count $ours_bytes" = "$aws_count $aws_bytes" ] ||
    die "aws-cli counted $aws_count objects, $aws_bytes bytes; ours $ours_count, $ours_bytes"
  [ "$ours_count $ours_bytes" = "$rclone_count $rclone_bytes" ] ||
    die "rclone counted $rclone_count objects, $rclone_bytes bytes; ours $ours_count, $ours_bytes ($(cat "$records/rclone.out"))"
}

clients=(ours aws-cli rclone)
for ((i = 1; i <= runs; i++)); do
  echo "usage_compare: run $i of $runs" >&2
  measure_process ours "$ours" "$big"
  measure_process aws-cli "${aws_cmd[@]}" s3 ls --recursive --summarize "s3://$big"
  measure_process rclone "${rclone_cmd[@]}" size "bench:$big"
  check_counts
  measure_process ours-small "$ours" "$small"
done

collect_figures "${clients[@]}" ours-small

echo
echo "usage of a bucket of $ours_count objects ($ours_bytes bytes), median of $runs runs, the counts agreeing on each"
print_figures "${clients[@]}" ours-small
echo
print_ratios wall wall
print_ratios cpu cpu
print_ratios rss rss
echo "rss ratio ours, $objects vs $small_objects objects: $(ratio "${rss[ours]}" "${rss[ours-small]}")"
faster_peer=$(smaller "${wall[aws-cli]}" "${wall[rclone]}")
echo "goal wall < the faster peer ($faster_peer s): $(verdict "${wall[ours]}" "$faster_peer" 'a < b')"
echo "goal RSS flat in the bucket's size (within 2 MiB from $small_objects to $objects objects):" \
  "$(verdict "${rss[ours]}" "${rss[ours-small]}" 'a - b <= 2')"
