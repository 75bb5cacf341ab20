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
# start_server [STORE [BYTES]], configure_peers [AWS_S3_SETTING...],
# ensure_bucket NAME. A script of several parts calls begin_part NAME before
# each part's runs, so each part's figures come from its own runs only.
# Defines root, build, s3_tools, aws, rclone, work (a temporary folder,
# removed at exit) and, after start_server, the server's settings from its
# s3.env (S3_ENDPOINT, AWS_ACCESS_KEY_ID, ...) and server_store, after
# configure_peers the arrays aws_cmd and rclone_cmd (the peer commands to
# measure) and aws_s3.
#
# The S3 server's tools (start-rgw.sh, stop-rgw.sh) are taken from
# $OSTREL_TOOLS_DIR/s3-server when OSTREL_TOOLS_DIR is set, else from
# ../shared/tools/s3-server beside the checkout; they are only needed when
# no server answers in RGW_DIR yet.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${OSTREL_BUILD_DIR:-$root/build}}
s3_tools=${OSTREL_TOOLS_DIR:-$root/../shared/tools}/s3-server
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
    [ -x "$build/bench/$target" ] || [ -f "$build/bench/lib$target.so" ] ||
      die "$build/bench/$target was not built (is libbenchmark-dev installed?)"
  done
}

started=0
work=$(mktemp -d "/tmp/$bench_name.XXXXXX")
# Where measure_process keeps the runs (begin_part gives each part its own).
records=$work
# Folders in memory (memory_folder), removed at exit with $work.
memory_folders=()
compare_cleanup() {
  rm -rf "$work" "${memory_folders[@]}"
  stop_server
}
trap compare_cleanup EXIT

server_answering() {
  [ -f "$RGW_DIR/s3.env" ] && curl -s -m 3 -o /dev/null "$(sed -n 's/^S3_ENDPOINT=//p' "$RGW_DIR/s3.env")"
}

# The object store of the server in $RGW_DIR, as its configuration names it.
store_of_server() { sed -n 's/^osd objectstore = //p' "$RGW_DIR/ceph.conf" 2>/dev/null | head -1; }

# The server this script started, stopped again; one that was there stays.
stop_server() {
  if [ "$started" = 1 ]; then "$s3_tools/stop-rgw.sh" "$RGW_DIR" >/dev/null 2>&1 || true; fi
  started=0
}

# The server answering in $RGW_DIR, started there when none does, on STORE
# (memstore or bluestore; default $RGW_OSD_STORE, else memstore) of BYTES
# (default $RGW_STORE_BYTES, else the tools' default); one this script
# started on another store is replaced. Its settings exported, its store in
# server_store. Every bucket of RGW_HOST_BUCKETS must resolve for the peers,
# which do not resolve *.localhost by themselves.
start_server() {
  local store=${1:-${RGW_OSD_STORE:-memstore}} bytes=${2:-${RGW_STORE_BYTES:-}}
  if [ "$started" = 1 ] && [ "$(store_of_server)" != "$store" ]; then
    echo "$bench_name: stopping the S3 server in $RGW_DIR for one on $store" >&2
    stop_server
  fi
  if ! server_answering; then
    [ -x "$s3_tools/start-rgw.sh" ] ||
      die "no S3 server answers in $RGW_DIR and $s3_tools/start-rgw.sh is missing (set OSTREL_TOOLS_DIR to the folder holding s3-server/)"
    echo "$bench_name: starting the S3 server in $RGW_DIR (port $RGW_PORT, $store)" >&2
    RGW_OSD_STORE=$store RGW_STORE_BYTES=$bytes "$s3_tools/start-rgw.sh" >/dev/null 2>"$work/start.log" ||
      { cat "$work/start.log" >&2; die "the S3 server did not start"; }
    started=1
  fi
  server_store=$(store_of_server)
  server_store=${server_store:-unknown}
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

# The URL of KEY in BUCKET on the server, virtual-hosted.
object_url() { echo "${S3_ENDPOINT%%://*}://$1.${S3_ENDPOINT#*://}/$2"; }

# curl's options for signed requests to the server, as a curl config file:
# curl is none of the clients compared, and signs with its own SigV4 code.
curl_signed_config() {
  echo "aws-sigv4 = \"aws:amz:$AWS_DEFAULT_REGION:s3\""
  echo "user = \"$AWS_ACCESS_KEY_ID:$AWS_SECRET_ACCESS_KEY\""
  echo 'header = "x-amz-content-sha256: UNSIGNED-PAYLOAD"'
  echo 'fail'
  echo 'silent'
  echo 'show-error'
}

# The SHA-256 of the object KEY in BUCKET as the server sends it back, the
# body streamed through sha256sum.
object_sha256() {
  local sum
  curl_signed_config >"$work/curl-get"
  sum=$(curl -K "$work/curl-get" "$(object_url "$1" "$2")" | sha256sum) || die "cannot fetch $2 back from $1"
  echo "${sum%% *}"
}

# The SHA-256 of FILE.
file_sha256() {
  local sum
  sum=$(sha256sum <"$1") || die "cannot read $1"
  echo "${sum%% *}"
}

# Fails loudly unless the object KEY in BUCKET holds the bytes whose SHA-256
# is SUM; CLIENT put it there.
check_object() {
  local client=$1 bucket=$2 key=$3 sum=$4 got
  got=$(object_sha256 "$bucket" "$key")
  [ "$got" = "$sum" ] || die "$client left other bytes in $key than the file's (sha256 $got, not $sum)"
}

# "SHA256  PATH" of every file below FOLDER, sorted by path.
folder_manifest() { (cd "$1" && find . -type f -printf '%P\0' | sort -z | xargs -0 -r sha256sum); }

# Fails loudly unless the objects below PREFIX in BUCKET are exactly the
# files that MANIFEST (folder_manifest of their folder) names below
# PREFIX + WITHIN, with their bytes: every object fetched back by one curl,
# several at a time.
check_objects() {
  local client=$1 bucket=$2 prefix=$3 within=$4 manifest=$5 name base
  local back="$work/fetched-back"
  # No subshell per object: on a busy machine a fork each costs seconds in all.
  base=$(object_url "$bucket" "")
  rm -rf "$back"
  mkdir -p "$back"
  {
    curl_signed_config
    echo 'create-dirs'
    aws_s3 s3api list-objects-v2 --bucket "$bucket" --prefix "$prefix" --query 'Contents[].Key' --output text |
      tr '\t' '\n' | while read -r name; do
        if [ -z "$name" ] || [ "$name" = None ]; then continue; fi
        echo "url = \"$base$name\""
        # A key outside PREFIX + WITHIN keeps its whole name, and so differs.
        case "$name" in "$prefix$within"*) name=${name#"$prefix$within"} ;; esac
        echo "output = \"$back/$name\""
      done
  } >"$work/curl-many"
  curl --no-progress-meter --parallel --parallel-max 16 -K "$work/curl-many" ||
    die "cannot fetch the objects below $prefix back"
  diff -q <(folder_manifest "$back") "$manifest" >/dev/null ||
    die "$client left other objects below $prefix than the folder's files ($(diff <(folder_manifest "$back") "$manifest" | head -3 | tr '\n' ' '))"
  rm -rf "$back"
}

ensure_bucket() {
  aws_s3 s3api head-bucket --bucket "$1" >/dev/null 2>&1 ||
    aws_s3 s3api create-bucket --bucket "$1" >/dev/null || die "cannot create the bucket $1"
}

# From here on, measure_process records into a fresh folder of the part NAME,
# and the figures are those of this part's runs.
begin_part() {
  records="$work/part-$1"
  rm -rf "$records"
  mkdir -p "$records"
}

# One measured run of a client process: "wall user sys maxrss_kib" appended
# to $records/CLIENT, its output in $records/CLIENT.out.
measure_process() {
  local client=$1; shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.out" "$@" >"$records/$client.out" 2>"$work/run.err" ||
    { cat "$records/$client.out" "$work/run.err" >&2; die "$client failed"; }
  cat "$work/time.out" >>"$records/$client"
}

# Figures of the runs of measure_process, one value per run on stdin.
median() { sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
median_wall() { awk '{print $1}' "$records/$1" | median; }
median_cpu() { awk '{print $2 + $3}' "$records/$1" | median; }
peak_rss_mib() { awk '{print $4 / 1024}' "$records/$1" | sort -g | tail -1; }
# The spread of a figure over the runs: "lowest-highest".
spread_of() { awk "{print $2}" "$records/$1" | sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.2f-%.2f", lo, hi}'; }

# The medians and the peak RSS of the given clients' runs in this part into
# the associative arrays wall, cpu and rss (client -> value), the number of
# their runs into count; a client with no runs here is an error.
collect_figures() {
  unset wall cpu rss count
  declare -gA wall cpu rss count
  local c
  for c in "$@"; do
    [ -s "$records/$c" ] || die "no runs of $c were recorded"
    count[$c]=$(wc -l <"$records/$c")
    wall[$c]=$(median_wall "$c")
    cpu[$c]=$(median_cpu "$c")
    rss[$c]=$(peak_rss_mib "$c")
  done
}
# Their table, one line per client: the medians with the lowest and highest
# run, the peak RSS and the number of runs.
print_figures() {
  local c
  printf '%-10s %8s %12s %8s %12s %14s %6s\n' client "wall s" "(range)" "cpu s" "(range)" "peak RSS MiB" runs
  for c in "$@"; do
    printf '%-10s %8.2f %12s %8.2f %12s %14.1f %6d\n' "$c" "${wall[$c]}" "$(spread_of "$c" '$1')" "${cpu[$c]}" \
      "$(spread_of "$c" '$2 + $3')" "${rss[$c]}" "${count[$c]}"
  done
}

# Bytes of memory the machine can still give without swapping.
memory_available() { awk '/^MemAvailable:/ {printf "%.0f", $2 * 1024}' /proc/meminfo; }

# A folder for BYTES of files on tmpfs (/dev/shm) when it is tmpfs with room
# for them and the machine's memory holds them beside RESERVED bytes promised
# elsewhere and a spare GiB; else one in $work. Its path in memory_folder,
# where it lives ("tmpfs (/dev/shm)" or "disk ($work)") in memory_folder_kind.
make_memory_folder() {
  local bytes=$1 reserved=${2:-0} shm_free
  shm_free=$(df -B1 --output=avail /dev/shm 2>/dev/null | tail -1 | tr -d ' ' || echo 0)
  if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ "${shm_free:-0}" -ge "$bytes" ] &&
    [ $((bytes + reserved + (1 << 30))) -le "$(memory_available)" ]; then
    memory_folder=$(mktemp -d "/dev/shm/$bench_name.XXXXXX")
    memory_folders+=("$memory_folder")
    memory_folder_kind="tmpfs (/dev/shm)"
  else
    memory_folder=$(mktemp -d "$work/target.XXXXXX")
    memory_folder_kind="disk ($work)"
  fi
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
