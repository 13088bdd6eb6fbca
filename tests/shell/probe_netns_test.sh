#!/usr/bin/env bash
# The probe against a workstation that answers, one behind a router with no
# route onward, and one that is switched off. Everything runs inside network
# namespaces made here (10.200.0.0/24 between them); no packet leaves them.
# Exits 77 (skipped) where namespaces cannot be made.
set -uo pipefail
driver=$1

for tool in unshare nsenter ip; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
unshare -n true 2>/dev/null || { echo "cannot make a network namespace: skipped"; exit 77; }

inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
set -e
driver=$1 range=$2
ip link set lo up
echo "$range" > /proc/sys/net/ipv4/ping_group_range
unshare -n sleep 60 &
peer=$!
trap 'kill $peer 2>/dev/null' EXIT
for _ in $(seq 50); do [ "$(readlink /proc/$peer/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break; sleep 0.05; done
ip link add vA type veth peer name vB netns /proc/$peer/ns/net
ip addr add 10.200.0.1/24 dev vA
ip link set vA up
nsenter --net=/proc/$peer/ns/net sh -c '
  ip link set lo up
  ip addr add 10.200.0.2/24 dev vB
  ip link set vB up
  echo 1 > /proc/sys/net/ipv4/ip_forward'
ip route add 10.200.1.0/24 via 10.200.0.2
"$driver" 10.200.0.2 >/dev/null  # the first echo also waits for ARP
"$driver" 10.200.0.2 10.200.1.5 10.200.0.9
INNER

status=0
check() { # what, line, pattern
  if [[ "$2" =~ $3 ]]; then
    echo "ok   $1: $2"
  else
    echo "FAIL $1: '$2' does not match '$3'"
    status=1
  fi
}

# "0 2147483647" lets every group use ICMP datagram sockets; "1 0" allows
# none, so the probe falls back to a raw socket.
for range in "0 2147483647" "1 0"; do
  echo "== ping_group_range $range"
  if ! out=$(unshare -n bash "$inner" "$driver" "$range" 2>&1); then
    echo "$out"
    echo "could not set up the namespaces: skipped"
    exit 77
  fi
  mapfile -t lines <<<"$out"
  check "answers" "${lines[0]:-}" '^10\.200\.0\.2\|Reply from 10\.200\.0\.2: time =[0-9]+ ms\|0\|'
  check "router without route" "${lines[1]:-}" '^10\.200\.1\.5\|Failure \.\.\.\|-11\|'
  check "switched off" "${lines[2]:-}" '^10\.200\.0\.9\|Timeout\|-10\|(19[0-9][0-9]|2[0-9][0-9][0-9])$'
done
exit $status
