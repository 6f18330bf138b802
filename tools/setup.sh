#!/usr/bin/env bash
# Installs every Debian package of tools/packages.txt that is missing. Needs root or sudo when something is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

missing=()
while read -r pkg; do
    pkg=${pkg%%#*}
    pkg=$(echo "$pkg" | tr -d '[:space:]')
    [ -n "$pkg" ] || continue
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done < "$here/packages.txt"

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    sudo=(false)
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    if [ "${sudo[*]}" = false ]; then
        echo "setup: missing packages (${missing[*]}) and no root or sudo to install them" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    # Another install may hold the package lock for a while: wait for it rather than fail.
    lock=(-o DPkg::Lock::Timeout=900)
    "${sudo[@]}" apt-get "${lock[@]}" update -qq
    "${sudo[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# The number-formatting tests run once under a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && [ "${sudo[*]}" != false ]; then
    "${sudo[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 || echo "setup: could not make the de_DE.UTF-8 locale" >&2
fi
