#!/usr/bin/env bash
# Runs the test suite the way a busy machine runs it: every label, each test
# repeated, more test processes than cores, beside stress-ng keeping every
# core busy. Prints each test that failed at least once. For developers, not
# for CI:
#
#   scripts/stress-tests.sh [BUILD_DIR]
#
# Settings (environment):
#   ROUNDS               repeats of the plain, gui and Secret Service tests (5)
#   INTEGRATION_ROUNDS   repeats of the tests that need the real S3 server (3)
#   JOBS                 test processes at once (2 x cores)
#   INTEGRATION_JOBS     the same for the tests on the one S3 server (cores)
#   STRESS_CPUS          stress-ng's CPU workers (cores); 0 runs without load
#   LABELS               which groups to run, of: plain secret integration both
#                        (all four)
# The build folder must hold a build (scripts/test.sh makes one in build/).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-${OSTREL_BUILD_DIR:-$root/build}}
cores=$(nproc)
rounds=${ROUNDS:-5}
integration_rounds=${INTEGRATION_ROUNDS:-3}
jobs=${JOBS:-$((2 * cores))}
integration_jobs=${INTEGRATION_JOBS:-$cores}
stress_cpus=${STRESS_CPUS:-$cores}
labels=${LABELS:-plain secret integration both}

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "stress-tests: $build holds no build (run scripts/test.sh, or name the build folder)" >&2
  exit 2
fi
if [ "$stress_cpus" -gt 0 ] && ! command -v stress-ng >/dev/null 2>&1; then
  echo "stress-tests: stress-ng is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
s3_server="${OSTREL_TOOLS_DIR:-$root/../shared/tools}/s3-server/with-s3-server.sh"

stress=
stop_stress() {
  if [ -n "$stress" ]; then
    kill "$stress" 2>/dev/null || true
    wait "$stress" 2>/dev/null || true
  fi
}
trap stop_stress EXIT
if [ "$stress_cpus" -gt 0 ]; then
  stress-ng --cpu "$stress_cpus" --quiet &
  stress=$!
fi

export QT_QPA_PLATFORM=offscreen
failures=$(mktemp)
trap 'stop_stress; rm -f "$failures"' EXIT

# One group: a ctest run whose failed tests (LastTestsFailed.log, "N:name"
# lines) are added to the list with the group's name.
run_group() {
  local group=$1
  shift
  local log=$build/Testing/Temporary/LastTestsFailed.log
  rm -f "$log"
  echo "stress-tests: $group: $*" >&2
  "$@"
  if [ -f "$log" ]; then
    sed "s/^[0-9]*:/$group /" "$log" >>"$failures"
  fi
}

for group in $labels; do
  case $group in
    plain)
      run_group plain ctest --test-dir "$build" --output-on-failure -j "$jobs" \
        --repeat until-fail:"$rounds" -LE 'integration|secret-service'
      ;;
    secret)
      run_group secret bash "$here/with-secret-service.sh" ctest --test-dir "$build" --output-on-failure \
        -j "$jobs" --repeat until-fail:"$rounds" -L secret-service -LE integration
      ;;
    integration)
      run_group integration bash "$s3_server" ctest --test-dir "$build" --output-on-failure \
        -j "$integration_jobs" --repeat until-fail:"$integration_rounds" -L integration -LE secret-service
      ;;
    both)
      run_group both bash "$s3_server" bash "$here/with-secret-service.sh" ctest --test-dir "$build" \
        --output-on-failure -j "$integration_jobs" --repeat until-fail:"$integration_rounds" \
        -L integration -L secret-service
      ;;
    *)
      echo "stress-tests: unknown group $group (plain, secret, integration, both)" >&2
      exit 2
      ;;
  esac
done

echo
if [ -s "$failures" ]; then
  echo "stress-tests: tests that failed at least once (group, test):"
  sort -u "$failures" | sed 's/^/  /'
  exit 1
fi
echo "stress-tests: no test failed ($labels; $rounds rounds, $integration_rounds with the S3 server," \
  "-j$jobs, stress-ng --cpu $stress_cpus)"
