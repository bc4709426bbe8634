#!/usr/bin/env bash
# Start-up figure of a cast to a real DLNA renderer (gmediarender in a network namespace of its
# own, joined to a second namespace by a veth pair): the time until the renderer itself reports
# PLAYING, polled every 50 ms with SOAP GetTransportInfo,
#   - for `lumivane-cli cast FILE --to NAME`, counted from the session's plan (its log line
#     "Plan de diffusion", right after the media backend checks) to PLAYING: registration or
#     remux pipeline, controller, load; for a direct-play MP4 and for an MKV remuxed over the
#     live MPEG-TS stream (discovery, server start and probing come before and are left out);
#   - for the same files served by `python3 -m http.server` and loaded with two SOAP calls.
# Prints each median over ROUNDS runs and the ratio. A figure, not a test. Needs root.
#
# Usage: bench/cast_start.sh [path/to/lumivane-cli]   (ROUNDS=5)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-${LUMIVANE_CLI:-}}
if [[ -z "$cli" ]]; then
    cli=$(ls -t "$here"/build/*/runner/lumivane-cli 2>/dev/null | head -1 || true)
fi
[[ -x "$cli" ]] || { echo "lumivane-cli introuvable (donner son chemin en argument)" >&2; exit 2; }
for tool in gmediarender ffmpeg curl ip; do
    command -v "$tool" >/dev/null || { echo "$tool manquant (scripts/install-deps.sh)" >&2; exit 2; }
done
[[ $(id -u) -eq 0 ]] || { echo "il faut être root (espaces de noms réseau)" >&2; exit 2; }

rounds=${ROUNDS:-5}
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
clip remux.mkv

ip netns exec "$renderer_ns" gmediarender -I "${tag}a" -f "Banc Lumivane" -u "$(cat /proc/sys/kernel/random/uuid)" \
    -p "$port" --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" \
    --logfile /dev/null >/dev/null 2>&1 &
control="http://$renderer_ip:$port/upnp/control/rendertransport1"
service="urn:schemas-upnp-org:service:AVTransport:1"

soap() { # action arguments
    ip netns exec "$caster_ns" curl -s -m 5 -H 'Content-Type: text/xml; charset="utf-8"' \
        -H "SOAPACTION: \"$service#$1\"" --data "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:$1 xmlns:u=\"$service\"><InstanceID>0</InstanceID>$2</u:$1></s:Body></s:Envelope>" "$control"
}
transport_state() {
    soap GetTransportInfo "" | sed -n 's:.*<CurrentTransportState>\([A-Z_]*\)</CurrentTransportState>.*:\1:p'
}
wait_state() { # state limit-seconds; prints nothing, fails on time-out
    local deadline=$((SECONDS + $2))
    while [[ $SECONDS -lt $deadline ]]; do
        [[ "$(transport_state)" == "$1" ]] && return 0
        sleep 0.05
    done
    return 1
}
for _ in $(seq 100); do soap GetTransportInfo "" >/dev/null 2>&1 && break; sleep 0.1; done
now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

(cd "$scratch" && exec ip netns exec "$caster_ns" python3 -m http.server 8000 --bind "$caster_ip" >/dev/null 2>&1) &
sleep 1

baseline() { # file
    soap Stop "" >/dev/null
    wait_state STOPPED 10 || true
    local start
    start=$(now)
    soap SetAVTransportURI "<CurrentURI>http://$caster_ip:8000/$1</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>" >/dev/null
    soap Play "<Speed>1</Speed>" >/dev/null
    wait_state PLAYING 20
    echo "$(now) - $start" | bc
}

lumivane() { # file
    soap Stop "" >/dev/null
    wait_state STOPPED 10 || true
    local marker="$scratch/plan.$RANDOM" pid elapsed
    # Each log line is stamped as it arrives; the plan's line marks the start.
    ip netns exec "$caster_ns" env -u QT_LOGGING_RULES TMPDIR="$scratch" "$cli" cast --verbose \
        "$scratch/$1" --to "Banc Lumivane" --discover-seconds 15 2>&1 >/dev/null |
        while IFS= read -r line; do
            [[ "$line" == *"Plan de diffusion"* && ! -e "$marker" ]] && now >"$marker"
        done &
    pid=$!
    for _ in $(seq 600); do [[ -s "$marker" ]] && break; sleep 0.05; done
    wait_state PLAYING 30
    elapsed=$(echo "$(now) - $(cat "$marker")" | bc)
    ip netns pids "$caster_ns" | xargs -r ps -o pid=,comm= -p | awk '$2 == "lumivane-cli" { print $1 }' |
        xargs -r kill -INT
    wait "$pid" 2>/dev/null || true
    echo "$elapsed"
}

report() { # label file
    local ours theirs
    ours=$(for _ in $(seq "$rounds"); do lumivane "$2"; done | median)
    theirs=$(for _ in $(seq "$rounds"); do baseline "$2"; done | median)
    printf '%-34s lumivane-cli cast %6.2f s   http.server + SOAP %6.2f s   ratio %5.2f\n' \
        "$1" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
}

echo "Jusqu'au PLAYING du moteur de rendu (médiane de $rounds essais, 720p 20 s)"
report "MP4 H.264/AAC (lecture directe)" direct.mp4
report "MKV H.264/AAC (remux MPEG-TS)" remux.mkv
