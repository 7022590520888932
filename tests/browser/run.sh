#!/usr/bin/env bash
# The browser tests of trendora-host --serve, as ctest runs them: installs playwright-core from the
# lock file when it is missing, then runs node's test runner. Exits 77 (skipped) when Chromium or
# node is not on the machine. Needs TRENDORA_HOST and TRENDORA_HOME (see support.js).
set -euo pipefail
cd "$(dirname "$0")"
chromium=${TRENDORA_CHROMIUM:-/usr/bin/chromium}
if ! command -v node >/dev/null; then
  echo "SKIP: node is not installed"
  exit 77
fi
if [ ! -x "$chromium" ]; then
  echo "SKIP: no Chromium at $chromium"
  exit 77
fi
if [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund
fi
exec node --test live_view.test.js
