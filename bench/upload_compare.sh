#!/usr/bin/env bash
# Uploads the same file to a local real S3 server with our multipart uploader,
# with `aws s3 cp` (Debian awscli) and with `rclone copyto` (Debian rclone),
# all with 10 MiB parts and 4 parts in flight, several runs each, and prints
# per client the median wall time, CPU time (user+sys) and peak RSS of the
# client process, the ratios against each peer and how close our CPU time
# comes to one SHA-256 pass over the file.
#
#   bench/upload_compare.sh [BUILD_DIR]
#
# Settings (environment): SIZE_MIB (1024), RUNS (5), PART_MIB (10),
# CONCURRENCY (4), RGW_DIR (/tmp/rgw-upload-compare), RGW_PORT (7490).
# A server already answering in RGW_DIR is used as it is; otherwise one is
# started on bluestore (the data would not fit the default in-memory store)
# and stopped again at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-${OSTREL_BUILD_DIR:-$root/build}}
size_mib=${SIZE_MIB:-1024}
runs=${RUNS:-5}
part_mib=${PART_MIB:-10}
concurrency=${CONCURRENCY:-4}
s3_tools=$root/../shared/tools/s3-server
bucket=ostrel-upload-compare
key=compare/upload.bin

export RGW_DIR=${RGW_DIR:-/tmp/rgw-upload-compare}
export RGW_PORT=${RGW_PORT:-7490}
export RGW_MON_PORT=${RGW_MON_PORT:-3390}
export RGW_MON_PORT_V1=${RGW_MON_PORT_V1:-6799}
export RGW_OSD_STORE=${RGW_OSD_STORE:-bluestore}
export RGW_STORE_BYTES=${RGW_STORE_BYTES:-34359738368}
export RGW_HOST_BUCKETS="$bucket"

die() { echo "upload_compare: $*" >&2; exit 1; }

# --- the peers and GNU time: installed when missing, never skipped --------
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
missing=()
[ -x /usr/bin/aws ] || missing+=(awscli)
[ -x /usr/bin/rclone ] || missing+=(rclone)
[ -x /usr/bin/time ] || missing+=(time)
command -v openssl >/dev/null || missing+=(openssl)
if [ ${#missing[@]} -gt 0 ]; then
  echo "upload_compare: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq || die "apt-get update failed"
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || die "cannot install ${missing[*]}"
fi
for tool in /usr/bin/aws /usr/bin/rclone /usr/bin/time; do
  [ -x "$tool" ] || die "$tool is still missing after the installation"
done
# Debian's awscli and rclone by their full paths: other copies on PATH are not what we compare with.
aws=/usr/bin/aws
rclone=/usr/bin/rclone

# --- our uploader ----------------------------------------------------------
ours="$build/bench/bench_upload_bench_main"
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_upload_bench_main >/dev/null || die "cannot build bench_upload_bench_main"
[ -x "$ours" ] || die "$ours was not built (is libbenchmark-dev installed?)"

# --- the server ------------------------------------------------------------
started=0
work=$(mktemp -d /tmp/upload-compare.XXXXXX)
cleanup() {
  rm -rf "$work"
  if [ "$started" = 1 ]; then "$s3_tools/stop-rgw.sh" "$RGW_DIR" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT

answering() {
  [ -f "$RGW_DIR/s3.env" ] && curl -s -m 3 -o /dev/null "$(sed -n 's/^S3_ENDPOINT=//p' "$RGW_DIR/s3.env")"
}
if ! answering; then
  echo "upload_compare: starting the S3 server in $RGW_DIR (port $RGW_PORT, $RGW_OSD_STORE)" >&2
  "$s3_tools/start-rgw.sh" >/dev/null 2>"$work/start.log" || { cat "$work/start.log" >&2; die "the S3 server did not start"; }
  started=1
fi
set -a; . "$RGW_DIR/s3.env"; set +a
grep -q "$bucket" /etc/hosts || die "$bucket.$RGW_DNS_NAME is not in /etc/hosts (RGW_HOST_BUCKETS)"

# awscli: virtual-hosted addressing, the part size and the parts in flight.
export AWS_CONFIG_FILE="$work/aws-config"
cat >"$AWS_CONFIG_FILE" <<EOF
[default]
region = $AWS_DEFAULT_REGION
s3 =
  addressing_style = virtual
  multipart_threshold = ${part_mib}MB
  multipart_chunksize = ${part_mib}MB
  max_concurrent_requests = $concurrency
EOF
aws_s3() { "$aws" --endpoint-url "$S3_ENDPOINT" "$@"; }

# rclone: a remote named "bench" from the environment.
export RCLONE_CONFIG_BENCH_TYPE=s3
export RCLONE_CONFIG_BENCH_PROVIDER=Ceph
export RCLONE_CONFIG_BENCH_ENDPOINT="$S3_ENDPOINT"
export RCLONE_CONFIG_BENCH_ACCESS_KEY_ID="$AWS_ACCESS_KEY_ID"
export RCLONE_CONFIG_BENCH_SECRET_ACCESS_KEY="$AWS_SECRET_ACCESS_KEY"
export RCLONE_CONFIG_BENCH_REGION="$AWS_DEFAULT_REGION"
export RCLONE_CONFIG_BENCH_FORCE_PATH_STYLE=false

if ! aws_s3 s3api head-bucket --bucket "$bucket" >/dev/null 2>&1; then
  aws_s3 s3api create-bucket --bucket "$bucket" >/dev/null || die "cannot create the bucket $bucket"
fi

file="$work/upload.bin"
echo "upload_compare: writing a ${size_mib} MiB file of random bytes" >&2
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$file"
size_bytes=$(stat -c %s "$file")

remove_object() {
  aws_s3 s3api delete-object --bucket "$bucket" --key "$key" >/dev/null 2>&1 || true
}

# One measured run: "wall user sys maxrss_kib" appended to $work/<client>.
measure() {
  local client=$1; shift
  remove_object
  if ! /usr/bin/time -f '%e %U %S %M' -o "$work/time.out" "$@" >"$work/run.out" 2>&1; then
    cat "$work/run.out" >&2
    die "$client failed"
  fi
  cat "$work/time.out" >>"$work/$client"
  local got
  got=$(aws_s3 s3api head-object --bucket "$bucket" --key "$key" --query ContentLength --output text 2>/dev/null || echo 0)
  [ "$got" = "$size_bytes" ] || die "$client left an object of $got bytes instead of $size_bytes"
}

# The process itself, without part bodies: an empty file sends one empty part.
: >"$work/empty.bin"
remove_object
/usr/bin/time -f '%M' -o "$work/idle.out" "$ours" "$bucket" "$key" "$work/empty.bin" "$part_mib" "$concurrency" \
  >"$work/run.out" 2>&1 || { cat "$work/run.out" >&2; die "ours failed on an empty file"; }
idle_rss=$(awk '{print $1 / 1024}' "$work/idle.out")

clients=(ours aws-cli rclone)
for ((i = 1; i <= runs; i++)); do
  echo "upload_compare: run $i of $runs" >&2
  measure ours "$ours" "$bucket" "$key" "$file" "$part_mib" "$concurrency"
  measure aws-cli "$aws" --endpoint-url "$S3_ENDPOINT" s3 cp --no-progress "$file" "s3://$bucket/$key"
  measure rclone env -u AWS_CA_BUNDLE "$rclone" copyto "$file" "bench:$bucket/$key" \
    --s3-chunk-size "${part_mib}M" --s3-upload-cutoff "${part_mib}M" --s3-upload-concurrency "$concurrency"
done
remove_object

# --- figures ---------------------------------------------------------------
median() { sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -A wall cpu rss
for c in "${clients[@]}"; do
  wall[$c]=$(awk '{print $1}' "$work/$c" | median)
  cpu[$c]=$(awk '{print $2 + $3}' "$work/$c" | median)
  rss[$c]=$(awk '{print $4 / 1024}' "$work/$c" | sort -g | tail -1)
done

gib=$(awk -v b="$size_bytes" 'BEGIN {print b / 1073741824}')
echo
echo "upload of $size_mib MiB, ${part_mib} MiB parts, $concurrency in flight, median of $runs runs"
printf '%-8s %10s %12s %14s %16s\n' client "wall s" "cpu s" "cpu s per GiB" "peak RSS MiB"
for c in "${clients[@]}"; do
  printf '%-8s %10.2f %12.2f %14.2f %16.1f\n' "$c" "${wall[$c]}" "${cpu[$c]}" \
    "$(awk -v x="${cpu[$c]}" -v g="$gib" 'BEGIN {print x / g}')" "${rss[$c]}"
done
echo
for peer in aws-cli rclone; do
  echo "cpu ratio vs $peer: $(awk -v a="${cpu[ours]}" -v b="${cpu[$peer]}" 'BEGIN {printf "%.2f", a / b}')"
  echo "wall ratio vs $peer: $(awk -v a="${wall[ours]}" -v b="${wall[$peer]}" 'BEGIN {printf "%.2f", a / b}')"
done

# The floor: every part is hashed once for its signature.
sha_kbps=$(openssl speed -evp sha256 -bytes 16384 -seconds 3 2>/dev/null | awk '/^sha256/ {sub(/k$/, "", $NF); print $NF}')
floor=$(awk -v b="$size_bytes" -v k="$sha_kbps" 'BEGIN {printf "%.2f", b / (k * 1000)}')
echo
echo "sha-256 floor: $floor s cpu for this file (openssl speed: $(awk -v k="$sha_kbps" 'BEGIN {printf "%.0f", k / 1000}') MB/s); ours: ${cpu[ours]} s = $(awk -v a="${cpu[ours]}" -v f="$floor" 'BEGIN {printf "%.2f", a / f}') x the floor"

lower_peer_cpu=$(awk -v a="${cpu[aws-cli]}" -v b="${cpu[rclone]}" 'BEGIN {print (a < b) ? a : b}')
faster_peer_wall=$(awk -v a="${wall[aws-cli]}" -v b="${wall[rclone]}" 'BEGIN {print (a < b) ? a : b}')
bound=$((concurrency * part_mib))
verdict() { if [ "$1" = 1 ]; then echo met; else echo MISSED; fi; }
echo "goal cpu <= half of the lower peer ($lower_peer_cpu s): $(verdict "$(awk -v a="${cpu[ours]}" -v b="$lower_peer_cpu" 'BEGIN {print (a <= b / 2)}')")"
echo "goal wall <= the faster peer ($faster_peer_wall s): $(verdict "$(awk -v a="${wall[ours]}" -v b="$faster_peer_wall" 'BEGIN {print (a <= b)}')")"
growth=$(awk -v r="${rss[ours]}" -v i="$idle_rss" 'BEGIN {printf "%.1f", r - i}')
echo "peak RSS ours: ${rss[ours]} MiB = $idle_rss MiB for the idle process (an empty file) + $growth MiB;" \
  "bound: $concurrency x $part_mib MiB = $bound MiB of part bodies plus a few MiB:" \
  "$(verdict "$(awk -v g="$growth" -v b="$bound" 'BEGIN {print (g <= b + 4)}')")"
