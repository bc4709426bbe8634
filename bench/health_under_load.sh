#!/usr/bin/env bash
# How fast the local HTTP server answers "/health" while it streams many large downloads:
# lumivane-cli serve holds a 1 GiB file, DOWNLOADS curl clients fetch it at once from
# ADDRESSES loopback source addresses (127.0.0.2, 127.0.0.3, ...: the per-address limit lets
# each hold its share), and meanwhile "/health" is asked PROBES times, one after the other.
# Prints the latency median, 90th and 99th percentile and maximum, how many downloads were
# still running when the probes ended, the rate the server sent at meanwhile, and its peak RSS.
# A figure, not a test.
#
# Usage: bench/health_under_load.sh [path/to/lumivane-cli]
#        (DOWNLOADS=200 ADDRESSES=8 PROBES=100 SIZE_MIB=1024 WARMUP=2)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-${LUMIVANE_CLI:-}}
if [[ -z "$cli" ]]; then
    cli=$(ls -t "$here"/build/*/runner/lumivane-cli "$here"/build/runner/lumivane-cli 2>/dev/null | head -1 || true)
fi
[[ -x "$cli" ]] || { echo "lumivane-cli introuvable (donner son chemin en argument)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl manquant" >&2; exit 2; }

downloads=${DOWNLOADS:-200}
addresses=${ADDRESSES:-8}
probes=${PROBES:-100}
size_mib=${SIZE_MIB:-1024}
warmup=${WARMUP:-2}

scratch=$(mktemp -d /tmp/lumivane-bench.XXXXXX)
cli_pid=""
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [[ -n "$cli_pid" ]] && kill -TERM "$cli_pid" 2>/dev/null && wait "$cli_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/tmp" "$scratch/data"
file="$scratch/movie.mp4"
# Sparse: the figure is about the event loop, not the disk.
truncate -s "${size_mib}M" "$file"

TMPDIR="$scratch/tmp" XDG_DATA_HOME="$scratch/data" "$cli" serve --port 0 "$file" \
    >"$scratch/cli.out" 2>"$scratch/cli.err" &
cli_pid=$!
for _ in $(seq 100); do
    [[ $(wc -l <"$scratch/cli.out") -ge 2 ]] && break
    sleep 0.1
done
url=$(head -1 "$scratch/cli.out" | cut -f2)
port=$(sed -E 's#^http://[^:]+:([0-9]+)/.*#\1#' <<<"$url")
path=$(sed -E 's#^http://[^/]+##' <<<"$url")
[[ -n "$port" ]] || { echo "serve n'a pas démarré" >&2; cat "$scratch/cli.err" >&2; exit 1; }

for i in $(seq 0 $((downloads - 1))); do
    source="127.0.0.$((2 + i % addresses))"
    curl -s -o /dev/null --interface "$source" "http://127.0.0.1:$port$path" &
    pids+=($!)
done
sleep "$warmup"

: >"$scratch/latencies"
# Bytes the server wrote (sendfile included) and the time, to tell the rate the downloads got.
written_before=$(awk '/^wchar/ { print $2 }' "/proc/$cli_pid/io")
started_ns=$(date +%s%N)
for _ in $(seq "$probes"); do
    curl -s -o /dev/null -w '%{time_total}\n' --interface 127.0.0.250 \
        "http://127.0.0.1:$port/health" >>"$scratch/latencies"
done
written_after=$(awk '/^wchar/ { print $2 }' "/proc/$cli_pid/io")
elapsed_ns=$(($(date +%s%N) - started_ns))
running=0
for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=$((running + 1)); done

sort -n "$scratch/latencies" | awk -v running="$running" -v total="$downloads" '
    { v[NR] = $1 * 1000 }
    END {
        printf "health ms: median %.1f  p90 %.1f  p99 %.1f  max %.1f  (%d probes)\n",
            v[int(NR * 0.5) + 1], v[int(NR * 0.9) + 1], v[int(NR * 0.99) + 1], v[NR], NR
        printf "downloads still running at the end: %d of %d\n", running, total
    }'
awk -v bytes=$((written_after - written_before)) -v ns="$elapsed_ns" \
    'BEGIN { printf "served meanwhile: %.0f MiB/s\n", bytes / 1048576 / (ns / 1e9) }'
echo "server peak RSS: $(awk '/VmHWM/ { print $2 " " $3 }' "/proc/$cli_pid/status")"
