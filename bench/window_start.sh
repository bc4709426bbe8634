#!/usr/bin/env bash
# The window's start-up cost against a minimal Qt Quick Material window run by Debian's `qml`
# runtime (package qml-qt6), both on the same Xvfb display, the rounds alternating:
#   - time to mapped: from the process start until the X server maps a window of that process
#     (polled with xdotool every 5 ms);
#   - time to first content drawn: from the process start until the window's image holds
#     more than its background (bench/first_paint.py; a window may map before it draws);
#   - resident memory idle: VmRSS 3 s after the window was mapped.
# Lumivane runs in a network namespace of its own (only loopback: its discovery multicasts
# nowhere). Each program has a home of its own under the scratch folder (so that no playlist or
# preference of the user is read), kept across the rounds so that caches (Mesa's shader cache,
# Qt's) are warm as on a user's machine; one untimed run of each warms them first.
# The last round's memory of Lumivane is broken down by mapping (smaps), largest first.
# Prints each round, then medians, spreads and ratios. A figure, not a test. Needs root.
#
# Usage: bench/window_start.sh [path/to/lumivane]   (ROUNDS=5)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-${LUMIVANE_PROGRAM:-}}
if [[ -z "$program" ]]; then
    program=$(ls -t "$here"/build/*/runner/lumivane 2>/dev/null | head -1 || true)
fi
[[ -x "$program" ]] || { echo "lumivane introuvable (donner son chemin en argument)" >&2; exit 2; }
qml=/usr/lib/qt6/bin/qml
for tool in Xvfb xdotool ip "$qml"; do
    command -v "$tool" >/dev/null || { echo "$tool manquant (scripts/install-deps.sh)" >&2; exit 2; }
done
[[ $(id -u) -eq 0 ]] || { echo "il faut être root (espace de noms réseau)" >&2; exit 2; }

rounds=${ROUNDS:-5}
tag="lvw$$"
display=":$((70 + $$ % 200))"
scratch=$(mktemp -d /tmp/lumivane-window.XXXXXX)
xvfb_pid=""

cleanup() {
    ip netns pids "$tag" 2>/dev/null | xargs -r kill 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    sleep 0.2
    ip netns del "$tag" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

ip netns add "$tag"
ip -n "$tag" link set lo up
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.05
done

cat >"$scratch/minimal.qml" <<'EOF'
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 480
    height: 720
    visible: true
    title: "minimal"
    Material.theme: Material.Dark
    Material.accent: Material.Purple
    Label {
        anchors.centerIn: parent
        text: "Hello"
    }
}
EOF

now_ms() { date +%s%3N; }

# Runs "$@" (already wrapped as needed), prints "<ms to mapped> <RSS KiB idle>", and leaves
# the smaps of the process in $scratch/smaps.
measure() {
    local start pid mapped=""
    start=$(now_ms)
    "$@" >/dev/null 2>&1 &
    pid=$!
    local window="" painted=-1
    for _ in $(seq 2000); do
        if window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$pid" 2>/dev/null); then
            mapped=$(($(now_ms) - start))
            break
        fi
        sleep 0.005
    done
    if [[ -n "$window" ]]; then
        painted=$(DISPLAY=$display /usr/bin/python3 "$here/bench/first_paint.py" \
            "$(echo "$window" | head -1)" "$start" 2>/dev/null || echo -1)
    fi
    sleep 3
    local rss
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    cp "/proc/$pid/smaps" "$scratch/smaps" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "${mapped:--1} $rss $painted"
}

# env assignments for a program whose home is $scratch/$1
home_of() {
    local home="$scratch/$1"
    mkdir -p "$home/run"
    chmod 700 "$home/run"
    echo HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
}

run_peer() {
    # shellcheck disable=SC2046
    measure env DISPLAY="$display" $(home_of qml) QT_QUICK_CONTROLS_STYLE=Material "$qml" \
        "$scratch/minimal.qml"
}

run_lumivane() {
    # shellcheck disable=SC2046
    measure ip netns exec "$tag" env DISPLAY="$display" $(home_of lumivane) "$program"
}

run_peer >/dev/null
run_lumivane >/dev/null

peer_ms=()
peer_rss=()
ours_ms=()
ours_rss=()
printf '%5s %16s %16s %18s %18s\n' round "qml mapped ms" "qml RSS MiB" "lumivane mapped ms" \
    "lumivane RSS MiB"
peer_paint=()
ours_paint=()
for round in $(seq "$rounds"); do
    read -r pm pr pp < <(run_peer)
    read -r om or op < <(run_lumivane)
    peer_ms+=("$pm")
    peer_rss+=("$pr")
    peer_paint+=("$pp")
    ours_ms+=("$om")
    ours_rss+=("$or")
    ours_paint+=("$op")
    printf '%5d %16d %16.1f %18d %18.1f   painted qml %d lumivane %d\n' "$round" "$pm" \
        "$(echo "$pr/1024" | bc -l)" "$om" "$(echo "$or/1024" | bc -l)" "$pp" "$op"
done

stats() { # values... -> "median min max" of the rounds that gave a figure (> 0)
    printf '%s\n' "$@" | awk '$1 > 0' | sort -n |
        awk '{ v[NR] = $1 } END { if (NR == 0) print 0, 0, 0; else print v[int((NR + 1) / 2)], v[1], v[NR] }'
}
read -r pmm pmn pmx < <(stats "${peer_ms[@]}")
read -r omm omn omx < <(stats "${ours_ms[@]}")
read -r prm prn prx < <(stats "${peer_rss[@]}")
read -r orm orn orx < <(stats "${ours_rss[@]}")
failed=$(printf '%s\n' "${ours_ms[@]}" | awk '$1 <= 0' | wc -l)
echo
[[ "$failed" -gt 0 ]] && echo "lumivane: $failed round(s) without a mapped window, left out"
printf 'time to mapped: qml %d ms (%d-%d), lumivane %d ms (%d-%d), ratio %.2f\n' \
    "$pmm" "$pmn" "$pmx" "$omm" "$omn" "$omx" "$(echo "$omm/$pmm" | bc -l)"
read -r ppm ppn ppx < <(stats "${peer_paint[@]}")
read -r opm opn opx < <(stats "${ours_paint[@]}")
[[ "$ppm" -gt 0 ]] && printf 'time to first content drawn: qml %d ms (%d-%d), lumivane %d ms (%d-%d), ratio %.2f\n' \
    "$ppm" "$ppn" "$ppx" "$opm" "$opn" "$opx" "$(echo "$opm/$ppm" | bc -l)"
printf 'RSS idle: qml %.1f MiB (%.1f-%.1f), lumivane %.1f MiB (%.1f-%.1f), ratio %.2f\n' \
    "$(echo "$prm/1024" | bc -l)" "$(echo "$prn/1024" | bc -l)" "$(echo "$prx/1024" | bc -l)" \
    "$(echo "$orm/1024" | bc -l)" "$(echo "$orn/1024" | bc -l)" "$(echo "$orx/1024" | bc -l)" \
    "$(echo "$orm/$prm" | bc -l)"

if [[ -s "$scratch/smaps" ]]; then
    echo
    echo "lumivane, last round: resident KiB by mapping (largest 15)"
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "" ? "[anonymous]" : $6) }
         /^Rss:/ { rss[name] += $2 }
         END { for (n in rss) printf "%8d %s\n", rss[n], n }' "$scratch/smaps" | sort -rn | head -15
fi
