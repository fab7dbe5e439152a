#!/bin/sh
# Play one scenario through the runner and compare its standard output with
# NAME.out beside the script; a NAME.err file, when present, is compared with
# standard error and NAME.status with the exit status (default 0). The runner
# runs in the repository root, so that scripts name files relative to it
# (../shared/captures/NAME). RUNNER_EMULATOR, when set, is the command that
# runs the runner of another processor (qemu-mips-static -L ROOT).
abspath() {
	case $1 in
	/*) echo "$1" ;;
	*) echo "$PWD/$1" ;;
	esac
}
runner=$(abspath "$1")
script=$(abspath "$2")
base=${script%.sim}
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
cd "$(dirname "$0")/../.." || exit 1
# shellcheck disable=SC2086 # the emulator is a command and its arguments
${RUNNER_EMULATOR:-} "$runner" "$script" >"$out" 2>"$err"
status=$?
want_status=0
[ -f "$base.status" ] && want_status=$(cat "$base.status")
fail=0
diff -u "$base.out" "$out" || fail=1
if [ -f "$base.err" ]; then diff -u "$base.err" "$err" || fail=1; fi
if [ "$status" != "$want_status" ]; then
	echo "exit status $status, expected $want_status" >&2
	cat "$err" >&2
	fail=1
fi
exit $fail
