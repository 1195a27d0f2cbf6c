#!/usr/bin/env bash
# Starts and stops a mosquitto broker on 127.0.0.1 for the tests of the stream
# and MQTT packages. Everything lives in one folder DIR:
#   testbroker.sh start DIR [PORT TLSPORT]   make the test CA, certificates and
#                                            password file once, start the broker,
#                                            write DIR/info (key=value lines)
#   testbroker.sh stop DIR                   stop the broker and wait for it
#   testbroker.sh pause DIR | resume DIR     SIGSTOP / SIGCONT the broker
# The broker has a plain listener and a TLS listener (certificate of the test CA
# for "localhost" and 127.0.0.1), user "kavri" with password "s3cret", and no
# anonymous access. It keeps at most one unacknowledged QoS 1 message in flight
# per client, so a client that does not acknowledge gets no second message.
set -euo pipefail

cmd=${1:?command}
dir=${2:?folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

make_certs() {
  [[ -f $dir/ca.pem && -f $dir/server.pem && -f $dir/other-ca.pem ]] && return 0
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kavri Test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" "subjectAltName=DNS:localhost,IP:127.0.0.1" >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -days 2 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
  # A CA that signed nothing here, for the tests that must refuse the broker.
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kavri Other CA" \
    -keyout "$dir/other-ca.key" -out "$dir/other-ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
  chmod 644 "$dir"/*.pem "$dir"/*.key
}

wait_listening() {
  local port=$1 pid=$2
  for _ in $(seq 1 200); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "mosquitto exited:" >&2
      cat "$dir/broker.log" >&2 || true
      return 1
    fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "mosquitto did not listen on $port" >&2
  return 1
}

case $cmd in
  start)
    port=${3:-}
    tls_port=${4:-}
    [[ -n $port ]] || port=$(free_port)
    [[ -n $tls_port ]] || tls_port=$(free_port)
    make_certs
    if [[ ! -f $dir/passwd ]]; then
      : >"$dir/passwd"
      mosquitto_passwd -b "$dir/passwd" kavri s3cret
      chmod 644 "$dir/passwd"
    fi
    cat >"$dir/mosquitto.conf" <<CONF
per_listener_settings false
allow_anonymous false
password_file $dir/passwd
max_inflight_messages 1
persistence false
log_dest file $dir/broker.log
log_type error
log_type warning
log_type notice
user root
max_keepalive 65535
listener $port 127.0.0.1
listener $tls_port 127.0.0.1
cafile $dir/ca.pem
certfile $dir/server.pem
keyfile $dir/server.key
CONF
    mosquitto -c "$dir/mosquitto.conf" </dev/null >/dev/null 2>>"$dir/broker.log" &
    pid=$!
    echo "$pid" >"$dir/pid"
    wait_listening "$port" "$pid"
    wait_listening "$tls_port" "$pid"
    printf '%s\n' "host=127.0.0.1" "port=$port" "tls_port=$tls_port" "ca_file=$dir/ca.pem" \
      "user=kavri" "pass=s3cret" "pid=$pid" >"$dir/info.tmp"
    mv "$dir/info.tmp" "$dir/info"
    ;;
  stop)
    [[ -f $dir/pid ]] || exit 0
    pid=$(cat "$dir/pid")
    kill -CONT "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 200); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$dir/pid"
    ;;
  pause) kill -STOP "$(cat "$dir/pid")" ;;
  resume) kill -CONT "$(cat "$dir/pid")" ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
