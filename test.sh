#!/usr/bin/env bash
# Runs every test from a clean checkout on a fresh Debian machine: installs what
# the tests need, builds from scratch and runs each suite of tests/ci in order.
set -euo pipefail
cd "$(dirname "$0")"
tests/ci/install-packages.sh
status=0
for suite in tests/ci/suite-*.sh; do
  echo "=== ${suite}"
  if ! "${suite}"; then
    echo "=== ${suite} FAILED"
    status=1
  fi
done
exit "${status}"
