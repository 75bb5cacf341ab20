# Sourced by the peer comparison scripts (upload_compare.sh, usage_compare.sh,
# transfer_compare.sh): the peers and GNU time installed when missing, our
# bench programs built, a local real S3 server found or started (and stopped
# again at the end), the peers configured for it, and the helpers that turn
# runs into figures.
#
#   bench_name=NAME            # for messages
#   export RGW_DIR=... RGW_PORT=... RGW_HOST_BUCKETS="..."   # the script's own server
#   . "$here/compare_common.sh" "${1:-}"                      # the build folder, or none
#
# Then, in this order: install_peers [PACKAGE...], build_ours TARGET...,
# start_server, configure_peers [AWS_S3_SETTING...], ensure_bucket NAME.
# Defines root, build, s3_tools, aws, rclone, work (a temporary folder,
# removed at exit) and, after start_server, the server's settings from its
# s3.env (S3_ENDPOINT, AWS_ACCESS_KEY_ID, ...), after configure_peers the
# arrays aws_cmd and rclone_cmd (the peer commands to measure) and aws_s3.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${OSTREL_BUILD_DIR:-$root/build}}
s3_tools=$root/../shared/tools/s3-server
# Debian's awscli and rclone by their full paths: other copies on PATH are not what we compare with.
aws=/usr/bin/aws
rclone=/usr/bin/rclone

die() { echo "$bench_name: $*" >&2; exit 1; }

# The peers and GNU time, plus any further Debian packages whose command is
# missing: installed when missing, never skipped.
install_peers() {
  local sudo=() missing=() package
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  [ -x "$aws" ] || missing+=(awscli)
  [ -x "$rclone" ] || missing+=(rclone)
  [ -x /usr/bin/time ] || missing+=(time)
  for package in "$@"; do command -v "$package" >/dev/null || missing+=("$package"); done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$bench_name: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq || die "apt-get update failed"
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || die "cannot install ${missing[*]}"
  fi
  local tool
  for tool in "$aws" "$rclone" /usr/bin/time; do
    [ -x "$tool" ] || die "$tool is still missing after the installation"
  done
}

# Our bench programs, built in $build (configured for RelWithDebInfo when
# the folder holds no build yet).
build_ours() {
  if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  local target
  for target in "$@"; do
    cmake --build "$build" --target "$target" >/dev/null || die "cannot build $target"
    [ -x "$build/bench/$target" ] || die "$build/bench/$target was not built (is libbenchmark-dev installed?)"
  done
}

started=0
work=$(mktemp -d "/tmp/$bench_name.XXXXXX")
compare_cleanup() {
  rm -rf "$work"
  if [ "$started" = 1 ]; then "$s3_tools/stop-rgw.sh" "$RGW_DIR" >/dev/null 2>&1 || true; fi
}
trap compare_cleanup EXIT

server_answering() {
  [ -f "$RGW_DIR/s3.env" ] && curl -s -m 3 -o /dev/null "$(sed -n 's/^S3_ENDPOINT=//p' "$RGW_DIR/s3.env")"
}

# The server answering in $RGW_DIR, started there when none does; its
# settings exported. Every bucket of RGW_HOST_BUCKETS must resolve for the
# peers, which do not resolve *.localhost by themselves.
start_server() {
  if ! server_answering; then
    echo "$bench_name: starting the S3 server in $RGW_DIR (port $RGW_PORT, ${RGW_OSD_STORE:-memstore})" >&2
    "$s3_tools/start-rgw.sh" >/dev/null 2>"$work/start.log" || { cat "$work/start.log" >&2; die "the S3 server did not start"; }
    started=1
  fi
  set -a; . "$RGW_DIR/s3.env"; set +a
  local bucket
  for bucket in ${RGW_HOST_BUCKETS:-}; do
    grep -q "$bucket" /etc/hosts || die "$bucket.$RGW_DNS_NAME is not in /etc/hosts (RGW_HOST_BUCKETS)"
  done
}

# awscli with virtual-hosted addressing and the given extra lines of its
# "s3 =" section; rclone through a remote named "bench" from the environment.
configure_peers() {
  export AWS_CONFIG_FILE="$work/aws-config"
  {
    echo "[default]"
    echo "region = $AWS_DEFAULT_REGION"
    echo "s3 ="
    echo "  addressing_style = virtual"
    local setting
    for setting in "$@"; do echo "  $setting"; done
  } >"$AWS_CONFIG_FILE"
  export RCLONE_CONFIG_BENCH_TYPE=s3
  export RCLONE_CONFIG_BENCH_PROVIDER=Ceph
  export RCLONE_CONFIG_BENCH_ENDPOINT="$S3_ENDPOINT"
  export RCLONE_CONFIG_BENCH_ACCESS_KEY_ID="$AWS_ACCESS_KEY_ID"
  export RCLONE_CONFIG_BENCH_SECRET_ACCESS_KEY="$AWS_SECRET_ACCESS_KEY"
  export RCLONE_CONFIG_BENCH_REGION="$AWS_DEFAULT_REGION"
  export RCLONE_CONFIG_BENCH_FORCE_PATH_STYLE=false
  # The commands as measure_process runs them (it cannot run shell functions).
  aws_cmd=("$aws" --endpoint-url "$S3_ENDPOINT")
  # rclone without the environment's AWS_CA_BUNDLE: the server speaks plain HTTP.
  rclone_cmd=(env -u AWS_CA_BUNDLE "$rclone")
}
aws_s3() { "$aws" --endpoint-url "$S3_ENDPOINT" "$@"; }

ensure_bucket() {
  aws_s3 s3api head-bucket --bucket "$1" >/dev/null 2>&1 ||
    aws_s3 s3api create-bucket --bucket "$1" >/dev/null || die "cannot create the bucket $1"
}

# One measured run of a client process: "wall user sys maxrss_kib" appended
# to $work/CLIENT, its output in $work/CLIENT.out.
measure_process() {
  local client=$1; shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.out" "$@" >"$work/$client.out" 2>"$work/run.err" ||
    { cat "$work/$client.out" "$work/run.err" >&2; die "$client failed"; }
  cat "$work/time.out" >>"$work/$client"
}

# Figures of the runs of measure_process, one value per run on stdin.
median() { sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
median_wall() { awk '{print $1}' "$work/$1" | median; }
median_cpu() { awk '{print $2 + $3}' "$work/$1" | median; }
peak_rss_mib() { awk '{print $4 / 1024}' "$work/$1" | sort -g | tail -1; }

# The medians and the peak RSS of the given clients into the associative
# arrays wall, cpu and rss (client -> value).
collect_figures() {
  declare -gA wall cpu rss
  local c
  for c in "$@"; do
    wall[$c]=$(median_wall "$c")
    cpu[$c]=$(median_cpu "$c")
    rss[$c]=$(peak_rss_mib "$c")
  done
}
# Their table, one line per client.
print_figures() {
  local c
  printf '%-10s %10s %10s %16s\n' client "wall s" "cpu s" "peak RSS MiB"
  for c in "$@"; do printf '%-10s %10.2f %10.2f %16.1f\n' "$c" "${wall[$c]}" "${cpu[$c]}" "${rss[$c]}"; done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN {print (a < b) ? a : b}'; }
# "met" when the awk condition on a and b holds, else "MISSED".
verdict() { if [ "$(awk -v a="$1" -v b="$2" "BEGIN {print ($3) ? 1 : 0}")" = 1 ]; then echo met; else echo MISSED; fi; }

# "FIGURE ratio vs PEER: R" for each peer, ours ÷ theirs, from the
# associative array named by $2 (client -> value).
print_ratios() {
  local figure=$1 peer
  local -n values=$2
  for peer in aws-cli rclone; do
    echo "$figure ratio vs $peer: $(ratio "${values[ours]}" "${values[$peer]}")"
  done
}
