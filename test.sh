#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite through ctest.
# ./test.sh            the normal build (build/)
# ./test.sh sanitize   an AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/)
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
  "") dir=build; options=() ;;
  sanitize) dir=build-asan; options=(-DKELTRUNE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  *) echo "usage: $0 [sanitize]" >&2; exit 2 ;;
esac
scripts/setup.sh --with-test-packages "$dir" "${options[@]}"
cd "$dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
