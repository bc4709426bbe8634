#!/usr/bin/env bash
# The window's tap-to-playing: a real DLNA renderer (gmediarender in a network namespace,
# joined by a veth pair to a second one where the window runs on an Xvfb display), the window
# started with a direct-play MP4 and left to find the renderer, then its play button clicked;
# against the renderer fed by hand without discovery (SetAVTransportURI and Play, the file
# served by `python3 -m http.server`), rounds alternating, until the renderer's reported
# position passes 1 s (bench/window_tap.py). A figure, not a test. Needs root, Xvfb, xdotool.
#
# Usage: bench/window_tap.sh [path/to/lumivane]   (ROUNDS=7)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-${LUMIVANE_PROGRAM:-}}
if [[ -z "$program" ]]; then
    program=$(ls -t "$here"/build/*/runner/lumivane 2>/dev/null | head -1 || true)
fi
[[ -x "$program" ]] || { echo "lumivane introuvable (donner son chemin en argument)" >&2; exit 2; }
for tool in gmediarender ffmpeg ip python3 Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool manquant (scripts/install-deps.sh)" >&2; exit 2; }
done
[[ $(id -u) -eq 0 ]] || { echo "il faut être root (espaces de noms réseau)" >&2; exit 2; }

rounds=${ROUNDS:-7}
tag="lvt$$"
renderer_ns="${tag}r"
window_ns="${tag}w"
subnet=$((200 + $$ % 50))
renderer_ip="10.202.${subnet}.1"
window_ip="10.202.${subnet}.2"
port=49395
display=":$((300 + $$ % 200))"
scratch=$(mktemp -d /tmp/lumivane-tap.XXXXXX)
xvfb_pid=""

cleanup() {
    for ns in "$renderer_ns" "$window_ns"; do
        ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null || true
    done
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    sleep 0.3
    ip netns del "$renderer_ns" 2>/dev/null || true
    ip netns del "$window_ns" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

ip netns add "$renderer_ns"
ip netns add "$window_ns"
ip link add "${tag}a" netns "$renderer_ns" type veth peer name "${tag}b" netns "$window_ns"
ip -n "$renderer_ns" addr add "$renderer_ip/24" dev "${tag}a"
ip -n "$window_ns" addr add "$window_ip/24" dev "${tag}b"
for ns in "$renderer_ns" "$window_ns"; do ip -n "$ns" link set lo up; done
ip -n "$renderer_ns" link set "${tag}a" up
ip -n "$window_ns" link set "${tag}b" up
ip -n "$renderer_ns" route add 224.0.0.0/4 dev "${tag}a"
ip -n "$window_ns" route add 224.0.0.0/4 dev "${tag}b"

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.05
done

ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 \
    -f lavfi -i sine=frequency=440:duration=20 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
    -c:a aac -shortest -movflags +faststart "$scratch/direct.mp4"

ip netns exec "$renderer_ns" gmediarender -I "${tag}a" -f "Banc Fenetre" -u "$(cat /proc/sys/kernel/random/uuid)" \
    -p "$port" --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" \
    --logfile /dev/null >/dev/null 2>&1 &
for _ in $(seq 100); do
    ip netns exec "$window_ns" python3 -c "import socket; socket.create_connection(('$renderer_ip', $port), 1)" \
        >/dev/null 2>&1 && break
    sleep 0.1
done
(cd "$scratch" && exec ip netns exec "$window_ns" python3 -m http.server 8000 --bind "$window_ip" >/dev/null 2>&1) &
sleep 1

home="$scratch/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
ip netns exec "$window_ns" env DISPLAY="$display" TMPDIR="$scratch" TAP_SHOT="${TAP_SHOT:-}" \
    /usr/bin/python3 "$here/bench/window_tap.py" "$program" \
    "http://$renderer_ip:$port/upnp/control/rendertransport1" "$scratch/direct.mp4" \
    "http://$window_ip:8000/direct.mp4" "$home" "$rounds"
