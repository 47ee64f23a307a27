#!/usr/bin/env bash
# The servers the Windows tests cannot run under Wine, run on the Linux side for
# them: an HTTPS server (openssl s_server) under a test CA and tinyproxy, each on
# a free port of 127.0.0.1. ctest runs `start` before the tests that need them and
# `stop` after (the fixture linux_servers).
#
#   linux_servers.sh start DIR   # DIR/tls.port, DIR/ca.pem, DIR/www/, DIR/proxy.port, DIR/proxy.log
#   linux_servers.sh stop DIR
#
# The certificate names localhost as a DNS name (and 127.0.0.1): Windows' TLS
# (Schannel, as curl 7.88 uses it) checks the host against DNS names only.
set -euo pipefail
action=${1:?usage: linux_servers.sh start|stop DIR}
dir=${2:?usage: linux_servers.sh start|stop DIR}

stop() {
  if [ -f "$dir/pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$dir/pids"
  fi
  rm -rf "$dir"
}

# Waits until `test` succeeds, at most 5 seconds; false when process `pid` died.
wait_until() {
  local pid=$1 check=$2
  for _ in $(seq 50); do
    eval "$check" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Starts `command...` (with PORT in its arguments replaced) on random free ports
# until one stays up; prints the port.
start_on_free_port() {
  local name=$1 ready=$2
  shift 2
  for _ in $(seq 20); do
    local port=$((20000 + RANDOM % 40000)) args=()
    for a in "$@"; do args+=("${a//PORT/$port}"); done
    setsid "${args[@]}" </dev/null >"$dir/$name.out" 2>&1 &
    local pid=$!
    echo "$pid" >>"$dir/pids"
    if wait_until "$pid" "${ready//PORT/$port}"; then
      echo "$port"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
  done
  echo "linux_servers: $name did not start" >&2
  return 1
}

case $action in
  stop) stop ;;
  start)
    stop
    mkdir -p "$dir/www"
    cd "$dir"
    key="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
    {
      openssl req -x509 $key -keyout ca.key -out ca.pem -days 2 -subj '/CN=Test CA' \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
      openssl req $key -keyout server.key -out server.csr -subj '/CN=localhost'
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
        -out server.pem -days 2 -extfile server.ext
    } >/dev/null 2>&1

    # s_server -HTTP answers GET /<path> with the file www/<path>, head and all.
    tls_port=$(cd www && start_on_free_port tls "grep -q ^ACCEPT '$dir/tls.out'" \
      openssl s_server -HTTP -accept 127.0.0.1:PORT -cert "$dir/server.pem" -key "$dir/server.key")

    proxy_port=$(start_on_free_port proxy "(exec 3<>/dev/tcp/127.0.0.1/PORT) 2>/dev/null" \
      bash -c "printf 'Port PORT\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\nLogFile \"$dir/proxy.log\"\nLogLevel Info\n' >'$dir/proxy-PORT.conf' && exec tinyproxy -d -c '$dir/proxy-PORT.conf'")
    echo "$tls_port" >tls.port
    echo "$proxy_port" >proxy.port
    ;;
  *) echo "usage: linux_servers.sh start|stop DIR" >&2; exit 2 ;;
esac
