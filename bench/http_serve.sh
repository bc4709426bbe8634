#!/usr/bin/env bash
# Throughput figure of the local HTTP server against nginx (sendfile on, one worker: the same
# single event loop as ours), both serving the same 1 GiB file on loopback: one client with
# curl, then 16 concurrent clients with wrk (curl when wrk is missing). The servers take turns
# round after round; every round's figures are printed, then the medians, the spread and the
# peak RSS of each server. A figure, not a test: nothing here passes or fails on speed.
#
# The servers run on SERVER_CPU and the clients on CLIENT_CPU (taskset), so that other work on
# the machine and the scheduler's placement hit both servers alike; empty values leave the
# placement to the scheduler.
#
# Usage: bench/http_serve.sh [path/to/lumivane-cli]
#        (SIZE_MIB=1024 CLIENTS=16 ROUNDS=5 SECONDS_16=4 SERVER_CPU=0 CLIENT_CPU=1)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-${LUMIVANE_CLI:-}}
if [[ -z "$cli" ]]; then
    cli=$(ls -t "$here"/build/*/runner/lumivane-cli "$here"/build/runner/lumivane-cli 2>/dev/null | head -1 || true)
fi
[[ -x "$cli" ]] || { echo "lumivane-cli introuvable (donner son chemin en argument)" >&2; exit 2; }
command -v nginx >/dev/null || { echo "nginx manquant (scripts/install-deps.sh)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl manquant" >&2; exit 2; }

size_mib=${SIZE_MIB:-1024}
clients=${CLIENTS:-16}
rounds=${ROUNDS:-5}
seconds_16=${SECONDS_16:-4}
server_cpu=${SERVER_CPU-0}
client_cpu=${CLIENT_CPU-1}
on_server_cpu=()
on_client_cpu=()
if command -v taskset >/dev/null; then
    [[ -n "$server_cpu" ]] && on_server_cpu=(taskset -c "$server_cpu")
    [[ -n "$client_cpu" ]] && on_client_cpu=(taskset -c "$client_cpu")
fi

scratch=$(mktemp -d /tmp/lumivane-bench.XXXXXX)
cli_pid=""
nginx_pid=""
cleanup() {
    if [[ -n "$cli_pid" ]] && ! kill -0 "$cli_pid" 2>/dev/null; then
        # Gone before the end: a figure measured against a dead server means nothing.
        status=0
        wait "$cli_pid" 2>/dev/null || status=$?
        echo "lumivane-cli s'est arrêté en cours de mesure (statut $status):" >&2
        tail -5 "$scratch/cli.err" >&2
        cli_pid=""
    fi
    [[ -n "$cli_pid" ]] && kill -TERM "$cli_pid" 2>/dev/null && wait "$cli_pid" 2>/dev/null || true
    [[ -n "$nginx_pid" ]] && kill -QUIT "$nginx_pid" 2>/dev/null || true
    sleep 0.2
    rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/www" "$scratch/tmp" "$scratch/nginx"
file="$scratch/www/movie.mp4"
echo "Fichier de ${size_mib} MiB..." >&2
dd if=/dev/urandom of="$file" bs=1M count="$size_mib" status=none
# Both servers read from the page cache, never from the disk.
cat "$file" >/dev/null
# nginx's worker drops root for an unprivileged user: it must be able to read the file.
chmod 755 "$scratch" "$scratch/www"
chmod 644 "$file"

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# --- lumivane-cli serve
TMPDIR="$scratch/tmp" "${on_server_cpu[@]}" "$cli" serve --port 0 "$file" \
    >"$scratch/cli.out" 2>"$scratch/cli.err" &
cli_pid=$!
for _ in $(seq 100); do
    [[ $(wc -l <"$scratch/cli.out") -ge 2 ]] && break
    sleep 0.05
done
# The first line names the file, then its address after a tab.
media_url=$(head -1 "$scratch/cli.out" | grep -o 'http://[^[:space:]]*' || true)
[[ -n "$media_url" ]] || { echo "lumivane-cli n'a pas démarré:" >&2; cat "$scratch/cli.err" >&2; exit 1; }
cli_port=$(sed -E 's#http://[^:]+:([0-9]+)/.*#\1#' <<<"$media_url")
cli_path=$(sed -E 's#http://[^/]+##' <<<"$media_url")
lumivane_url="http://127.0.0.1:${cli_port}${cli_path}"

# --- nginx on a scratch configuration
nginx_port=$(free_port)
cat >"$scratch/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $scratch/nginx/nginx.pid;
error_log $scratch/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $scratch/nginx/body;
    proxy_temp_path $scratch/nginx/proxy;
    fastcgi_temp_path $scratch/nginx/fastcgi;
    uwsgi_temp_path $scratch/nginx/uwsgi;
    scgi_temp_path $scratch/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $scratch/www;
    }
}
CONF
"${on_server_cpu[@]}" nginx -c "$scratch/nginx/nginx.conf" -p "$scratch/nginx" \
    2>>"$scratch/nginx/error.log" &
nginx_pid=$!
nginx_url="http://127.0.0.1:${nginx_port}/movie.mp4"
for _ in $(seq 100); do
    curl -s -o /dev/null -r 0-0 "$nginx_url" && break
    sleep 0.05
done

# Bytes per second of one download.
single() {
    "${on_client_cpu[@]}" curl -s -o /dev/null -w '%{speed_download}\n' "$1" | cut -d. -f1
}

# wrk's own count: all bytes received over the run's duration.
cat >"$scratch/rate.lua" <<'LUA'
done = function(summary, latency, requests)
    io.write(string.format("rate %d\n", summary.bytes / (summary.duration / 1e6)))
end
LUA

# Bytes per second of `clients` downloads at once: wrk keeps `clients` connections busy for
# `seconds_16` seconds; without wrk, `clients` curl downloads, all bytes over the wall time.
concurrent() {
    local url=$1 start end total=0 pids=()
    if command -v wrk >/dev/null; then
        "${on_client_cpu[@]}" wrk -t1 -c"$clients" -d"${seconds_16}s" -s "$scratch/rate.lua" "$url" \
            | awk '/^rate / { print $2 }'
        return
    fi
    start=$(date +%s.%N)
    for i in $(seq "$clients"); do
        "${on_client_cpu[@]}" curl -s -o /dev/null -w '%{size_download}\n' "$url" >"$scratch/c$i" &
        pids+=($!)
    done
    wait "${pids[@]}"
    end=$(date +%s.%N)
    for i in $(seq "$clients"); do total=$((total + $(cat "$scratch/c$i"))); done
    python3 -c "print(int($total / ($end - $start)))"
}

expected=$((size_mib * 1024 * 1024))
check=$(curl -s -o /dev/null -w '%{size_download}' "$lumivane_url")
[[ "$check" == "$expected" ]] || { echo "lumivane a servi $check octets au lieu de $expected" >&2; exit 1; }
check=$(curl -s -o /dev/null -w '%{size_download}' "$nginx_url")
[[ "$check" == "$expected" ]] || { echo "nginx a servi $check octets au lieu de $expected" >&2; exit 1; }

tool16=curl
command -v wrk >/dev/null && tool16=wrk
echo "Mesures: ${rounds} tours alternés (1 client, puis ${clients} simultanés)..." >&2
# The two servers take turns, and which of them goes first alternates too, so that a change of
# load on the machine hits both alike.
l1s=() n1s=() l16s=() n16s=()
for round in $(seq "$rounds"); do
    if ((round % 2)); then
        l1s+=("$(single "$lumivane_url")")
        n1s+=("$(single "$nginx_url")")
    else
        n1s+=("$(single "$nginx_url")")
        l1s+=("$(single "$lumivane_url")")
    fi
done
for round in $(seq "$rounds"); do
    if ((round % 2)); then
        l16s+=("$(concurrent "$lumivane_url")")
        n16s+=("$(concurrent "$nginx_url")")
    else
        n16s+=("$(concurrent "$nginx_url")")
        l16s+=("$(concurrent "$lumivane_url")")
    fi
done

rss() { awk '/VmHWM/ {print $2 " kB"}' "/proc/$1/status" 2>/dev/null || echo "?"; }
nginx_worker=$(pgrep -P "$nginx_pid" | head -1 || true)
python3 - "$size_mib" "$clients" "$tool16" "${server_cpu:--}" "${client_cpu:--}" \
    "${l1s[*]}" "${n1s[*]}" "${l16s[*]}" "${n16s[*]}" <<'PY'
import statistics
import sys

size_mib, clients, tool16, server_cpu, client_cpu = sys.argv[1:6]
l1, n1, l16, n16 = ([int(v) for v in arg.split()] for arg in sys.argv[6:10])
mib = 1024 * 1024
print(f"file: {size_mib} MiB, loopback, servers on CPU {server_cpu}, clients on CPU {client_cpu}")


def report(title, ours, theirs):
    print(title)
    ratios = [l / n for l, n in zip(ours, theirs)]
    for i, (l, n, r) in enumerate(zip(ours, theirs, ratios), 1):
        print(f"  round {i}: lumivane {l / mib:8.1f} MiB/s   nginx {n / mib:8.1f} MiB/s"
              f"   ratio {r:.3f}")
    lm, nm = statistics.median(ours), statistics.median(theirs)
    print(f"  median:  lumivane {lm / mib:8.1f} MiB/s   nginx {nm / mib:8.1f} MiB/s"
          f"   ratio {lm / nm:.3f}   (round ratios: median {statistics.median(ratios):.3f},"
          f" {min(ratios):.3f}..{max(ratios):.3f})")


report("1 client (curl):", l1, n1)
report(f"{clients} clients ({tool16}):", l16, n16)
PY
echo "peak RSS: lumivane-cli $(rss "$cli_pid"), nginx worker $(rss "${nginx_worker:-$nginx_pid}")"
