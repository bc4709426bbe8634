#!/usr/bin/env bash
# Seek-latency figure on a real DLNA renderer: gmediarender in a network namespace of its own,
# joined by a veth pair to a second one where bench_dlna_seek drives the playback session
# (its own server, FFmpeg pipeline and DLNA controller), on a 2-hour 720p film made by
# repeating a 20 s clip (-stream_loop -1 -t 7200 -c copy), as an MP4 sent as it is and as an
# MKV sent as the live MPEG-TS stream, alternating round by round. From the seek to the
# renderer playing within 1 s of the target. The files go in a temporary folder, deleted at
# the end. A re-encoded live stream is measured too. A figure, not a test. Needs root.
#
# Usage: bench/dlna_seek.sh [path/to/bench_dlna_seek]   (ROUNDS=5)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
driver=${1:-}
if [[ -z "$driver" ]]; then
    driver=$(ls -t "$here"/build/*/bench/bench_dlna_seek 2>/dev/null | head -1 || true)
fi
[[ -x "$driver" ]] || { echo "bench_dlna_seek introuvable (donner son chemin en argument)" >&2; exit 2; }
for tool in gmediarender ffmpeg ip python3; do
    command -v "$tool" >/dev/null || { echo "$tool manquant (scripts/install-deps.sh)" >&2; exit 2; }
done
[[ $(id -u) -eq 0 ]] || { echo "il faut être root (espaces de noms réseau)" >&2; exit 2; }

rounds=${ROUNDS:-5}
tag="lvs$$"
renderer_ns="${tag}r"
caster_ns="${tag}c"
subnet=$((150 + $$ % 50))
renderer_ip="10.202.${subnet}.1"
caster_ip="10.202.${subnet}.2"
port=49391
scratch=$(mktemp -d /tmp/lvs.XXXXXX)

cleanup() {
    for ns in "$renderer_ns" "$caster_ns"; do
        ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null || true
    done
    sleep 0.3
    ip netns del "$renderer_ns" 2>/dev/null || true
    ip netns del "$caster_ns" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

ip netns add "$renderer_ns"
ip netns add "$caster_ns"
ip link add "${tag}a" netns "$renderer_ns" type veth peer name "${tag}b" netns "$caster_ns"
ip -n "$renderer_ns" addr add "$renderer_ip/24" dev "${tag}a"
ip -n "$caster_ns" addr add "$caster_ip/24" dev "${tag}b"
for ns in "$renderer_ns" "$caster_ns"; do ip -n "$ns" link set lo up; done
ip -n "$renderer_ns" link set "${tag}a" up
ip -n "$caster_ns" link set "${tag}b" up

# 20 s of 720p at 1 Mb/s with a keyframe every second, then two hours of it without
# re-encoding (about 0.9 GB per file).
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 \
    -f lavfi -i sine=frequency=440:duration=20 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
    -b:v 1M -maxrate 1M -bufsize 2M -g 25 -c:a aac -b:a 96k -shortest "$scratch/clip.mkv"
ffmpeg -hide_banner -loglevel error -y -stream_loop -1 -i "$scratch/clip.mkv" -t 7200 -c copy \
    -movflags +faststart "$scratch/film.mp4"
ffmpeg -hide_banner -loglevel error -y -stream_loop -1 -i "$scratch/clip.mkv" -t 7200 -c copy \
    "$scratch/film.mkv"
rm -f "$scratch/clip.mkv"

ip netns exec "$renderer_ns" gmediarender -I "${tag}a" -f "Banc Lumivane" -u "$(cat /proc/sys/kernel/random/uuid)" \
    -p "$port" --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" \
    --logfile /dev/null >/dev/null 2>&1 &
for _ in $(seq 100); do
    ip netns exec "$caster_ns" python3 -c "import socket; socket.create_connection(('$renderer_ip', $port), 1)" \
        >/dev/null 2>&1 && break
    sleep 0.1
done

ip netns exec "$caster_ns" env LUMIVANE_BENCH_LOGS="${LUMIVANE_BENCH_LOGS:-}" LUMIVANE_BENCH_TRACE="${LUMIVANE_BENCH_TRACE:-}" QT_LOGGING_RULES="${QT_LOGGING_RULES:-}" TMPDIR="$scratch" XDG_CACHE_HOME="$scratch/cache" \
    "$driver" "${tag}b" "$caster_ip" "$renderer_ip" "$port" "$scratch/film.mp4" "$scratch/film.mkv" "$rounds"
