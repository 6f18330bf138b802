#!/bin/sh
# Runs a test program in a network namespace of its own whose loopback interface carries multicast
# (224.0.0.0/4), so that the multicast tests reach nothing outside and meet no other test's traffic. Where
# user namespaces are not allowed, the program runs as it is and is told why in MX_NO_NETWORK_NAMESPACE.
ip=$(command -v ip || echo /usr/sbin/ip)
if unshare -rn true 2>/dev/null; then
    exec unshare -rn sh -c '
        if ! { "$0" link set lo up && "$0" route add 224.0.0.0/4 dev lo; } 2>/dev/null; then
            MX_NO_NETWORK_NAMESPACE="the loopback interface of the namespace could not carry multicast"
            export MX_NO_NETWORK_NAMESPACE
        fi
        exec "$@"' "$ip" "$@"
fi
MX_NO_NETWORK_NAMESPACE="unshare -rn is not allowed here (user namespaces)" exec "$@"
