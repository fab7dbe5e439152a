#!/usr/bin/env bash
# The systemd units of dist/ as systemd-analyze verify reads them, with the
# programs of this build in place of /usr/sbin. Skipped without systemd.
set -euo pipefail
bin=$1
src=$(cd "$(dirname "$0")/../../dist" && pwd)
command -v systemd-analyze >/dev/null || {
	echo "SKIP: systemd-analyze is not installed"
	exit 77
}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for unit in "$src"/*.service; do
	sed "s|/usr/sbin/|$bin/|g" "$unit" >"$dir/$(basename "$unit")"
done
out=$(cd "$dir" && systemd-analyze verify ./*.service 2>&1) || true
if [ -n "$out" ]; then
	echo "FAIL: $out" >&2
	exit 1
fi
echo "PASS"
