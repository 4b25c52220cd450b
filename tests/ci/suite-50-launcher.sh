#!/usr/bin/env bash
# The launcher in real headless Chromium through the stand-in runtime and
# service; screenshots go to tests/artifacts/launcher/.
set -euo pipefail
cd "$(dirname "$0")/../.."
npm ci --no-audit --no-fund
node --test --test-concurrency=4 --test-timeout=180000 tests/launcher/
