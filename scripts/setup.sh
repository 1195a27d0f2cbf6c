#!/usr/bin/env bash
# Installs the Debian packages both builds and their tests need (idempotent:
# nothing is fetched when everything is installed already).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/debian-packages.txt")

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js and npm from another source may already be on the machine.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do
    case "$p" in nodejs|npm) ;; *) filtered+=("$p") ;; esac
  done
  missing=("${filtered[@]}")
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#wanted[@]} packages present"
else
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm packages the native tests compare against (tools/peers/package.json,
# versions pinned by its lock file).
peers="$here/../tools/peers"
peer_versions() {  # name@version of every peer, from package.json or what is installed
  node -e "
    const deps = require('$peers/package.json').dependencies;
    for (const name of Object.keys(deps).sort()) {
      let v = deps[name];
      if (process.argv[1] === 'installed') {
        try { v = require('$peers/node_modules/' + name + '/package.json').version; } catch { v = ''; }
      }
      console.log(name + '@' + v);
    }" "$1"
}
if [ "$(peer_versions wanted)" != "$(peer_versions installed)" ]; then
  echo "setup: installing the npm test peers"
  npm ci --prefix "$peers" --no-audit --no-fund --loglevel=error
fi
