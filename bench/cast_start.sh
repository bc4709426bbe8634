#!/usr/bin/env bash
# Cast-start figure, what a user waits for: a real DLNA renderer (gmediarender in a network
# namespace of its own, joined to a second namespace by a veth pair) and, in the second one,
# from the process start (and, separately, from the target resolved) until the renderer's own
# reported position passes 1 s, for a direct-play MP4, in alternating rounds of
#   - `lumivane-cli cast FILE --to NAME`;
#   - a control point written by hand (bench/cast_start_peer.py: one M-SEARCH with the same
#     MX, the first answer, its description, SetAVTransportURI and Play);
#   - the renderer fed by hand without discovery (SetAVTransportURI and Play), the peer of the
#     time from target resolved.
# The files of the two peers are served by `python3 -m http.server`. The rounds and the
# polling (GetPositionInfo every 20 ms over one connection) run in one long-lived process,
# bench/cast_start.py. Prints medians, spreads and ratios. A figure, not a test. Needs root.
#
# Then the same for an MKV that goes over the live MPEG-TS stream (the renderer restarted
# without Matroska among its types), against the control point fed by a live
# `ffmpeg -c copy -f mpegts` (bench/live_ts_serve.py), the control point with the MP4 and raw
# ffmpeg's time to first byte.
#
# Usage: bench/cast_start.sh [path/to/lumivane-cli]   (ROUNDS=7, MKV=0 for the MP4 only)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-${LUMIVANE_CLI:-}}
if [[ -z "$cli" ]]; then
    cli=$(ls -t "$here"/build/*/runner/lumivane-cli 2>/dev/null | head -1 || true)
fi
[[ -x "$cli" ]] || { echo "lumivane-cli introuvable (donner son chemin en argument)" >&2; exit 2; }
for tool in gmediarender ffmpeg ip python3; do
    command -v "$tool" >/dev/null || { echo "$tool manquant (scripts/install-deps.sh)" >&2; exit 2; }
done
[[ $(id -u) -eq 0 ]] || { echo "il faut être root (espaces de noms réseau)" >&2; exit 2; }

rounds=${ROUNDS:-7}
tag="lvb$$"
renderer_ns="${tag}r"
caster_ns="${tag}c"
subnet=$((200 + $$ % 50))
renderer_ip="10.201.${subnet}.1"
caster_ip="10.201.${subnet}.2"
port=49390
scratch=$(mktemp -d /tmp/lumivane-bench.XXXXXX)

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
ip -n "$renderer_ns" route add 224.0.0.0/4 dev "${tag}a"
ip -n "$caster_ns" route add 224.0.0.0/4 dev "${tag}b"

clip() { # name container-options...
    local name=$1
    shift
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 \
        -f lavfi -i sine=frequency=440:duration=20 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
        -c:a aac -shortest "$@" "$scratch/$name"
}
clip direct.mp4 -movflags +faststart

ip netns exec "$renderer_ns" gmediarender -I "${tag}a" -f "Banc Lumivane" -u "$(cat /proc/sys/kernel/random/uuid)" \
    -p "$port" --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" \
    --logfile /dev/null >/dev/null 2>&1 &
control="http://$renderer_ip:$port/upnp/control/rendertransport1"
for _ in $(seq 100); do
    ip netns exec "$caster_ns" python3 -c "import socket; socket.create_connection(('$renderer_ip', $port), 1)" \
        >/dev/null 2>&1 && break
    sleep 0.1
done

(cd "$scratch" && exec ip netns exec "$caster_ns" python3 -m http.server 8000 --bind "$caster_ip" >/dev/null 2>&1) &
sleep 1

# The program's per-machine cache (the detected encoder) in the scratch directory: the first
# round detects, the others find it, as on a user's machine.
ip netns exec "$caster_ns" env TMPDIR="$scratch" XDG_CACHE_HOME="$scratch/cache" \
    /usr/bin/python3 "$here/bench/cast_start.py" "$cli" "$here/bench/cast_start_peer.py" "$control" \
    "Banc Lumivane" "$scratch" direct.mp4 "http://$caster_ip:8000/direct.mp4" "$rounds"

# The MKV over the live stream: the same renderer restarted without Matroska among the types it
# declares, so that the MKV goes as live MPEG-TS (MKV=0 leaves this part out).
if [[ ${MKV:-1} != 0 ]]; then
    clip live.mkv
    ip netns pids "$renderer_ns" | xargs -r kill 2>/dev/null || true
    sleep 0.5
    ip netns exec "$renderer_ns" gmediarender -I "${tag}a" -f "Banc Lumivane TS" \
        -u "$(cat /proc/sys/kernel/random/uuid)" -p "$port" --mime-filter -video/x-matroska \
        --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" \
        --logfile /dev/null >/dev/null 2>&1 &
    for _ in $(seq 100); do
        ip netns exec "$caster_ns" python3 -c "import socket; socket.create_connection(('$renderer_ip', $port), 1)" \
            >/dev/null 2>&1 && break
        sleep 0.1
    done
    ip netns exec "$caster_ns" /usr/bin/python3 "$here/bench/live_ts_serve.py" "$caster_ip" 8001 \
        "$scratch/live.mkv" >/dev/null 2>&1 &
    sleep 1
    ip netns exec "$caster_ns" env TMPDIR="$scratch" XDG_CACHE_HOME="$scratch/cache" \
        /usr/bin/python3 "$here/bench/cast_start.py" "$cli" "$here/bench/cast_start_peer.py" "$control" \
        "Banc Lumivane TS" "$scratch" live.mkv "http://$caster_ip:8001/live.ts" "$rounds" \
        "http://$caster_ip:8000/direct.mp4"
fi
