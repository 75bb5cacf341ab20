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
# (/tmp/rgw-usage-compare), RGW_PORT (7491). A server already answering in
# RGW_DIR is used as it is; otherwise one is started and stopped at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-${OSTREL_BUILD_DIR:-$root/build}}
objects=${OBJECTS:-20000}
small_objects=$((objects / 4))
runs=${RUNS:-5}
s3_tools=$root/../shared/tools/s3-server
big=ostrel-usage-big
small=ostrel-usage-small

export RGW_DIR=${RGW_DIR:-/tmp/rgw-usage-compare}
export RGW_PORT=${RGW_PORT:-7491}
export RGW_MON_PORT=${RGW_MON_PORT:-3391}
export RGW_MON_PORT_V1=${RGW_MON_PORT_V1:-6798}
export RGW_HOST_BUCKETS="$big $small"

die() { echo "usage_compare: $*" >&2; exit 1; }

# --- the peers and GNU time: installed when missing, never skipped --------
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
missing=()
[ -x /usr/bin/aws ] || missing+=(awscli)
[ -x /usr/bin/rclone ] || missing+=(rclone)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  echo "usage_compare: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq || die "apt-get update failed"
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || die "cannot install ${missing[*]}"
fi
aws=/usr/bin/aws
rclone=/usr/bin/rclone

# --- ours ------------------------------------------------------------------
ours="$build/bench/bench_usage_bench_main"
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_usage_bench_main >/dev/null || die "cannot build bench_usage_bench_main"
[ -x "$ours" ] || die "$ours was not built (is libbenchmark-dev installed?)"

# --- the server ------------------------------------------------------------
started=0
work=$(mktemp -d /tmp/usage-compare.XXXXXX)
cleanup() {
  rm -rf "$work"
  if [ "$started" = 1 ]; then "$s3_tools/stop-rgw.sh" "$RGW_DIR" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT
answering() {
  [ -f "$RGW_DIR/s3.env" ] && curl -s -m 3 -o /dev/null "$(sed -n 's/^S3_ENDPOINT=//p' "$RGW_DIR/s3.env")"
}
if ! answering; then
  echo "usage_compare: starting the S3 server in $RGW_DIR (port $RGW_PORT)" >&2
  "$s3_tools/start-rgw.sh" >/dev/null 2>"$work/start.log" || { cat "$work/start.log" >&2; die "the S3 server did not start"; }
  started=1
fi
set -a; . "$RGW_DIR/s3.env"; set +a

export AWS_CONFIG_FILE="$work/aws-config"
cat >"$AWS_CONFIG_FILE" <<CFG
[default]
region = $AWS_DEFAULT_REGION
s3 =
  addressing_style = virtual
CFG
aws_s3() { "$aws" --endpoint-url "$S3_ENDPOINT" "$@"; }

export RCLONE_CONFIG_BENCH_TYPE=s3
export RCLONE_CONFIG_BENCH_PROVIDER=Ceph
export RCLONE_CONFIG_BENCH_ENDPOINT="$S3_ENDPOINT"
export RCLONE_CONFIG_BENCH_ACCESS_KEY_ID="$AWS_ACCESS_KEY_ID"
export RCLONE_CONFIG_BENCH_SECRET_ACCESS_KEY="$AWS_SECRET_ACCESS_KEY"
export RCLONE_CONFIG_BENCH_REGION="$AWS_DEFAULT_REGION"
export RCLONE_CONFIG_BENCH_FORCE_PATH_STYLE=false

# --- the buckets: filled up to their object count ---------------------------
prepare() {
  local bucket=$1 want=$2 have
  aws_s3 s3api head-bucket --bucket "$bucket" >/dev/null 2>&1 ||
    aws_s3 s3api create-bucket --bucket "$bucket" >/dev/null || die "cannot create $bucket"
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

# One measured run: "wall maxrss_kib" appended to $work/<client>, the
# client's own output to $work/<client>.out.
measure() {
  local client=$1; shift
  /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >"$work/$client.out" 2>"$work/run.err" ||
    { cat "$work/run.err" >&2; die "$client failed"; }
  cat "$work/time.out" >>"$work/$client"
}

clients=(ours aws-cli rclone)
for ((i = 1; i <= runs; i++)); do
  echo "usage_compare: run $i of $runs" >&2
  measure ours "$ours" "$big"
  measure aws-cli "$aws" --endpoint-url "$S3_ENDPOINT" s3 ls --recursive --summarize "s3://$big"
  measure rclone env -u AWS_CA_BUNDLE "$rclone" size "bench:$big"
  measure ours-small "$ours" "$small"
done

# All three must agree on what they counted.
ours_count=$(awk '{print $1}' "$work/ours.out")
ours_bytes=$(awk '{print $2}' "$work/ours.out")
aws_count=$(awk '/Total Objects:/ {print $3}' "$work/aws-cli.out")
aws_bytes=$(awk '/Total Size:/ {print $3}' "$work/aws-cli.out")
rclone_count=$(grep -o 'Total objects: [^(]*(\?[0-9]*' "$work/rclone.out" | grep -o '[0-9]*$' | head -1)
rclone_bytes=$(grep -o 'Total size: .*' "$work/rclone.out" | grep -o '([0-9]* [Bb]yte' | grep -o '[0-9]*' | head -1)
[ "$ours_count $ours_bytes" = "$aws_count $aws_bytes" ] ||
  die "aws-cli counted $aws_count objects, $aws_bytes bytes; ours $ours_count, $ours_bytes"
[ "$ours_count $ours_bytes" = "$rclone_count $rclone_bytes" ] ||
  die "rclone counted $rclone_count objects, $rclone_bytes bytes; ours $ours_count, $ours_bytes ($(cat "$work/rclone.out"))"

median() { sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -A wall rss
for c in "${clients[@]}" ours-small; do
  wall[$c]=$(awk '{print $1}' "$work/$c" | median)
  rss[$c]=$(awk '{print $2 / 1024}' "$work/$c" | sort -g | tail -1)
done

echo
echo "usage of a bucket of $ours_count objects ($ours_bytes bytes), median of $runs runs"
printf '%-10s %10s %16s\n' client "wall s" "peak RSS MiB"
for c in "${clients[@]}" ours-small; do printf '%-10s %10.2f %16.1f\n' "$c" "${wall[$c]}" "${rss[$c]}"; done
echo
for peer in aws-cli rclone; do
  echo "wall ratio vs $peer: $(awk -v a="${wall[ours]}" -v b="${wall[$peer]}" 'BEGIN {printf "%.2f", a / b}')"
  echo "rss ratio vs $peer: $(awk -v a="${rss[ours]}" -v b="${rss[$peer]}" 'BEGIN {printf "%.2f", a / b}')"
done
echo "rss ratio ours, $objects vs $small_objects objects: $(awk -v a="${rss[ours]}" -v b="${rss[ours-small]}" 'BEGIN {printf "%.2f", a / b}')"
faster_peer=$(awk -v a="${wall[aws-cli]}" -v b="${wall[rclone]}" 'BEGIN {print (a < b) ? a : b}')
verdict() { if [ "$1" = 1 ]; then echo met; else echo MISSED; fi; }
echo "goal wall < the faster peer ($faster_peer s): $(verdict "$(awk -v a="${wall[ours]}" -v b="$faster_peer" 'BEGIN {print (a < b)}')")"
echo "goal RSS flat in the bucket's size (within 2 MiB from $small_objects to $objects objects):" \
  "$(verdict "$(awk -v a="${rss[ours]}" -v b="${rss[ours-small]}" 'BEGIN {print (a - b <= 2)}')")"
