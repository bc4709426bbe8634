#!/usr/bin/env bash
# Throughput figure of the local HTTP server against nginx (sendfile on, one worker: the same
# single event loop as ours), both serving the same 1 GiB file on loopback: one client, then
# 16 concurrent clients, with curl. Prints both throughputs, their ratio and the peak RSS of
# each server. A figure, not a test: nothing here passes or fails on speed.
#
# Usage: bench/http_serve.sh [path/to/lumivane-cli]   (SIZE_MIB=1024 CLIENTS=16 ROUNDS=5)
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

scratch=$(mktemp -d /tmp/lumivane-bench.XXXXXX)
cli_pid=""
nginx_pid=""
cleanup() {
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
TMPDIR="$scratch/tmp" "$cli" serve --port 0 "$file" >"$scratch/cli.out" 2>"$scratch/cli.err" &
cli_pid=$!
for _ in $(seq 100); do
    [[ $(wc -l <"$scratch/cli.out") -ge 2 ]] && break
    sleep 0.05
done
media_url=$(head -1 "$scratch/cli.out")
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
nginx -c "$scratch/nginx/nginx.conf" -p "$scratch/nginx" 2>>"$scratch/nginx/error.log" &
nginx_pid=$!
nginx_url="http://127.0.0.1:${nginx_port}/movie.mp4"
for _ in $(seq 100); do
    curl -s -o /dev/null -r 0-0 "$nginx_url" && break
    sleep 0.05
done

# Bytes per second of one download.
single() {
    curl -s -o /dev/null -w '%{speed_download}\n' "$1" | cut -d. -f1
}

# Bytes per second of `clients` downloads at once (all bytes over the wall time).
concurrent() {
    local url=$1 start end total=0 pids=()
    start=$(date +%s.%N)
    for i in $(seq "$clients"); do
        curl -s -o /dev/null -w '%{size_download}\n' "$url" >"$scratch/c$i" &
        pids+=($!)
    done
    wait "${pids[@]}"
    end=$(date +%s.%N)
    for i in $(seq "$clients"); do total=$((total + $(cat "$scratch/c$i"))); done
    python3 -c "print(int($total / ($end - $start)))"
}

median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

expected=$((size_mib * 1024 * 1024))
check=$(curl -s -o /dev/null -w '%{size_download}' "$lumivane_url")
[[ "$check" == "$expected" ]] || { echo "lumivane a servi $check octets au lieu de $expected" >&2; exit 1; }
check=$(curl -s -o /dev/null -w '%{size_download}' "$nginx_url")
[[ "$check" == "$expected" ]] || { echo "nginx a servi $check octets au lieu de $expected" >&2; exit 1; }

echo "Mesures: ${rounds} tours alternés (1 client, puis ${clients} simultanés), médiane..." >&2
# The two servers take turns, so a load change on the machine hits both alike.
l1s=() n1s=() l16s=() n16s=()
for _ in $(seq "$rounds"); do
    l1s+=("$(single "$lumivane_url")")
    n1s+=("$(single "$nginx_url")")
done
for _ in $(seq "$rounds"); do
    l16s+=("$(concurrent "$lumivane_url")")
    n16s+=("$(concurrent "$nginx_url")")
done
l1=$(echo "${l1s[@]}" | median)
n1=$(echo "${n1s[@]}" | median)
l16=$(echo "${l16s[@]}" | median)
n16=$(echo "${n16s[@]}" | median)

rss() { awk '/VmHWM/ {print $2 " kB"}' "/proc/$1/status" 2>/dev/null || echo "?"; }
nginx_worker=$(pgrep -P "$nginx_pid" | head -1 || true)
python3 - "$l1" "$n1" "$l16" "$n16" <<PY
import sys
l1, n1, l16, n16 = map(int, sys.argv[1:])
mib = 1024 * 1024
print(f"file: $size_mib MiB, loopback, curl clients")
print(f"1 client:   lumivane {l1 / mib:9.1f} MiB/s   nginx {n1 / mib:9.1f} MiB/s   ratio {l1 / n1:.2f}")
print(f"$clients clients: lumivane {l16 / mib:9.1f} MiB/s   nginx {n16 / mib:9.1f} MiB/s   ratio {l16 / n16:.2f}")
PY
echo "peak RSS: lumivane-cli $(rss "$cli_pid"), nginx worker $(rss "${nginx_worker:-$nginx_pid}")"
