#!/usr/bin/env bash
# Installs the Debian packages listed in packages.txt that are not there yet.
set -euo pipefail
cd "$(dirname "$0")"
missing=()
while read -r pkg; do
  [[ -z "${pkg}" || "${pkg}" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "${pkg}" 2>/dev/null | grep -q "install ok installed" || missing+=("${pkg}")
done < packages.txt
if (( ${#missing[@]} )); then
  sudo=""
  [[ "$(id -u)" != 0 ]] && sudo="sudo"
  ${sudo} apt-get update -qq
  DEBIAN_FRONTEND=noninteractive ${sudo} apt-get install -y -qq "${missing[@]}"
fi
