#!/usr/bin/env bash
# Seek figure of converted media: how long a player that seeks waits for its first picture at
# the new position, on a two-hour 720p film made by repeating a 20 s clip (`-stream_loop`,
# `-c copy`), for
#   - a remuxed MKV over the whole-length HLS playlist (`serve --hls film.mkv`),
#   - a transcoded HEVC MKV over HLS (`serve --hls film_hevc.mkv`),
#   - the same H.264 film as a direct-play MP4 (`serve film.mp4`), beside them in each round.
# The player is FFmpeg opening the URL afresh and seeking (`-ss T -i URL -frames:v 1`):
# playlist, then the segment at T (which makes the server restart its encoder there), then
# decoding up to T. Rounds seek to spread positions, never twice to the same segment. Also:
# `ffmpeg -ss 3600 -i …/index.m3u8 -t 2 -f null -`, the time to read two seconds an hour in.
# The servers run in a network namespace of their own (loopback only). A figure, not a test.
# Needs root. Files go to a temporary directory, deleted at the end.
#
# Usage: bench/hls_seek.sh [path/to/lumivane-cli]   (ROUNDS=5)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-${LUMIVANE_CLI:-}}
if [[ -z "$cli" ]]; then
    cli=$(ls -t "$here"/build/*/runner/lumivane-cli 2>/dev/null | head -1 || true)
fi
[[ -x "$cli" ]] || { echo "lumivane-cli introuvable (donner son chemin en argument)" >&2; exit 2; }
cli=$(readlink -f "$cli")
for tool in ffmpeg ip python3; do
    command -v "$tool" >/dev/null || { echo "$tool manquant (scripts/install-deps.sh)" >&2; exit 2; }
done
[[ $(id -u) -eq 0 ]] || { echo "il faut être root (espace de noms réseau)" >&2; exit 2; }

rounds=${ROUNDS:-5}
ns="lvseek$$"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "Fichiers de 2 h dans $work…" >&2
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 20 -c:v libx264 -preset veryfast -g 50 -c:a aac "$work/clip.mkv"
ff -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 20 -c:v libx265 -preset ultrafast -x265-params log-level=error -g 50 -c:a ac3 \
    "$work/clip_hevc.mkv"
ff -stream_loop 359 -i "$work/clip.mkv" -c copy "$work/film.mkv"
ff -stream_loop 359 -i "$work/clip_hevc.mkv" -c copy "$work/film_hevc.mkv"
ff -i "$work/film.mkv" -c copy -movflags +faststart "$work/film.mp4"

ip netns add "$ns"
ip -n "$ns" link set lo up
export XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
serve() { # port, output file, arguments…
    local port=$1 out=$2
    shift 2
    ip netns exec "$ns" "$cli" serve --port "$port" "$@" >"$out" 2>"$out.err" &
    pids+=($!)
}
serve 18091 "$work/remux.out" "$work/film.mp4" --hls "$work/film.mkv"
serve 18092 "$work/transcode.out" --hls "$work/film_hevc.mkv"
wait_url() { # output file, pattern
    for _ in $(seq 1 300); do
        if grep -q "$2" "$1" 2>/dev/null; then grep -o "http://[^[:space:]]*$2" "$1" | head -1; return; fi
        sleep 0.1
    done
    echo "pas d'URL dans $1 : $(cat "$1.err")" >&2
    exit 1
}
remux_url=$(wait_url "$work/remux.out" index.m3u8)
transcode_url=$(wait_url "$work/transcode.out" index.m3u8)
direct_url=$(grep -o 'http://[^[:space:]]*/media/[^[:space:]]*' "$work/remux.out" | head -1)
for url in "$remux_url" "$transcode_url"; do
    ip netns exec "$ns" python3 -c 'import sys,urllib.request; t=urllib.request.urlopen(sys.argv[1]).read().decode(); assert "#EXT-X-PLAYLIST-TYPE:VOD" in t and "#EXT-X-ENDLIST" in t, t[:300]' "$url"
done

# Seconds until FFmpeg, seeking to $2 in $1, has its first picture.
first_picture() {
    local start end
    start=$(date +%s.%N)
    ip netns exec "$ns" ffmpeg -hide_banner -loglevel error -ss "$2" -i "$1" -map 0:v:0 \
        -frames:v 1 -f null - >/dev/null
    end=$(date +%s.%N)
    python3 -c "print(f'{$end - $start:.3f}')"
}

positions=(1234 2468 3702 4936 6170 617 1851 3085 4319 5553)
declare -A times
for ((r = 0; r < rounds; r++)); do
    at=${positions[$((r % ${#positions[@]}))]}
    times[direct]+="$(first_picture "$direct_url" "$at") "
    times[remux]+="$(first_picture "$remux_url" "$at") "
    times[transcode]+="$(first_picture "$transcode_url" "$((at + 40))") "
done
hour_start=$(date +%s.%N)
ip netns exec "$ns" ffmpeg -hide_banner -loglevel error -ss 3600 -i "$remux_url" -t 2 -f null - \
    >/dev/null
hour_end=$(date +%s.%N)
hour_transcode_start=$(date +%s.%N)
ip netns exec "$ns" ffmpeg -hide_banner -loglevel error -ss 3600 -i "$transcode_url" -t 2 \
    -f null - >/dev/null
hour_transcode_end=$(date +%s.%N)

python3 - "$rounds" "${times[direct]}" "${times[remux]}" "${times[transcode]}" \
    "$hour_start" "$hour_end" "$hour_transcode_start" "$hour_transcode_end" <<'EOF'
import statistics, sys
rounds = sys.argv[1]
rows = {"lecture directe MP4": sys.argv[2], "remux MKV en HLS": sys.argv[3],
        "transcodage HEVC en HLS": sys.argv[4]}
print(f"Première image après un saut, {rounds} tours, film de 2 h en 720p :")
for name, text in rows.items():
    values = [float(v) for v in text.split()]
    print(f"  {name:26s} médiane {statistics.median(values):.3f} s "
          f"(min {min(values):.3f}, max {max(values):.3f})")
h = [float(v) for v in sys.argv[5:9]]
print(f"ffmpeg -ss 3600 -i index.m3u8 -t 2 -f null - : remux {h[1] - h[0]:.3f} s, "
      f"transcodage {h[3] - h[2]:.3f} s")
EOF
