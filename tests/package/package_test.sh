#!/usr/bin/env bash
# The Debian packages as an administrator gets them: built by scripts/package
# from a clean clone, installed with apt-get on this machine, the module built
# by DKMS for every kernel with headers, that very dhcp_snp.ko booted in the
# kernel guest through the short set of the in-guest tests, the programs'
# --version, an upgrade to a second version (built from the clone with its
# project version bumped) that keeps an edited conffile, and a purge that
# leaves no file behind (the file lists of /etc, /usr and /var/lib before and
# after, less what other packages own).
#
# Installs and removes packages: root only (else skipped, status 77), and
# refuses to run where dhcp-snp or dhcp-snp-dkms is installed already. Whatever
# happens, it purges what it installed and removes its files.
# Usage: tests/package/package_test.sh [BIN]   (BIN: the build whose
# dhcp-snp-inject and dhcp-snp-replay the guest runs; default build/)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/kernel-lib.sh
root=$(pwd)
bin=${1:-$root/build}

if [ "$(id -u)" -ne 0 ]; then
	echo "SKIP: the package test installs packages: it needs root"
	exit 77
fi
# dpkg's state of package $1: installed, config-files, ... or not-installed.
state() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || echo not-installed; }
for p in dhcp-snp dhcp-snp-dkms; do
	if [ "$(state "$p")" != not-installed ]; then
		echo "FAIL: $p is on this machine already ($(state "$p")); the test would remove it" >&2
		exit 1
	fi
done

export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends)
work=$(mktemp -d "${TMPDIR:-/tmp}/dhcp-snp-package.XXXXXX")
# DKMS makes its module signing key on its first build; gone again when the
# test made it.
dkms_key=()
for f in /var/lib/dkms/mok.key /var/lib/dkms/mok.pub; do
	[ -e "$f" ] || dkms_key+=("$f")
done
# DKMS runs depmod for every kernel it builds for, also where only the
# headers are installed: depmod's indexes it made there go when the test ends.
no_index=()
for d in /lib/modules/*/; do
	[ -e "$d/modules.dep" ] || no_index+=("${d%/}")
done
cleanup() {
	local d
	if [ "$(state dhcp-snp)" != not-installed ] || [ "$(state dhcp-snp-dkms)" != not-installed ]; then
		"${apt[@]}" purge dhcp-snp dhcp-snp-dkms >/dev/null 2>&1 || true
	fi
	for d in "${no_index[@]}"; do
		[ -d "$d/kernel" ] || rm -f "$d"/modules.*
	done
	rm -f "${dkms_key[@]}"
	rm -rf "$work"
}
trap cleanup EXIT

failed=0
pass() { echo "PASS: $*"; }
fail() {
	echo "FAIL: $*" >&2
	failed=1
}
check() {
	local what=$1
	shift
	if "$@"; then pass "$what"; else fail "$what"; fi
}
clock() { date +%s; }
took() { echo "   ($(($(clock) - $1)) s)"; }

# The files of the places a package may write to, less dpkg's and apt's own
# records and caches.
snapshot() {
	find /etc /usr /var/lib -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt -o \
		-name __pycache__ \) -prune -o -print | sort
}
# Lines of file $1 not in file $2 that no installed package owns.
unowned_difference() {
	local f
	comm -23 "$1" "$2" | while read -r f; do
		case $f in
		/var/lib/dkms/mok.key | /var/lib/dkms/mok.pub) continue ;; # DKMS's own key
		*/lib/modules/*/modules.*) continue ;; # depmod's indexes, checked apart
		esac
		dpkg-query -S "$f" >/dev/null 2>&1 || echo "$f"
	done
}

# Every kernel with headers, and the default target's (booted in the guest).
kernels=()
for d in /lib/modules/*/build; do
	[ -e "$d/Makefile" ] && kernels+=("$(basename "$(dirname "$d")")")
done
guest_kver=$(kernel_version 6.1) || {
	echo "FAIL: $(kernel_headers_package 6.1) is not installed (scripts/setup all)" >&2
	exit 1
}
echo "kernels with headers: ${kernels[*]}; running: $(uname -r)"

# ---------------------------------------------------------------------------
echo "== packages from a clean clone"
git clone -q "$root" "$work/src"
git -C "$work/src" checkout -q "$(git rev-parse HEAD)"
v1=$(cd "$work/src" && project_version)
v2=${v1%.*}.$((${v1##*.} + 1))
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
t=$(clock)
DHCP_SNP_PACKAGE_DIR=$work/v1 "$work/src/scripts/package" >"$work/package-v1.log" 2>&1 ||
	{ tail -n 40 "$work/package-v1.log" >&2; fail "scripts/package (version $v1)"; exit 1; }
took "$t"
sed -n '/^== lintian/,$p' "$work/package-v1.log"
debs1=("$work/v1/dhcp-snp-dkms_${v1}_all.deb" "$work/v1/dhcp-snp_${v1}_${arch}.deb")
check "scripts/package built ${debs1[*]##*/}" test -e "${debs1[0]}" -a -e "${debs1[1]}"
# Every file of dist/ has its place in the package (new units and rules too).
contents=$(dpkg-deb -c "${debs1[1]}")
for f in dist/*; do
	n=${f##*/}
	[ "$n" = debian ] && continue
	if [ -d "$f" ]; then
		# A folder of rules (modprobe.d/): each under its folder.
		for r in "$f"/*; do
			check "dist/$n/${r##*/} is in dhcp-snp" grep -Eq "/$n/${r##*/}\$" <<<"$contents"
		done
		continue
	fi
	base=${n%.modprobe}
	base=${base%.default}
	check "dist/$n is in dhcp-snp" grep -Eq "/($n|$base|$base\.conf)\$" <<<"$contents"
done

echo "== the second version ($v2), built from the clone with its version bumped"
sed -i "s/^\(project([^)]* VERSION \)$v1 /\1$v2 /" "$work/src/CMakeLists.txt"
t=$(clock)
DHCP_SNP_PACKAGE_DIR=$work/v2 "$work/src/scripts/package" >"$work/package-v2.log" 2>&1 ||
	{ tail -n 40 "$work/package-v2.log" >&2; fail "scripts/package (version $v2)"; exit 1; }
took "$t"
debs2=("$work/v2/dhcp-snp-dkms_${v2}_all.deb" "$work/v2/dhcp-snp_${v2}_${arch}.deb")
check "scripts/package built ${debs2[*]##*/}" test -e "${debs2[0]}" -a -e "${debs2[1]}"

# ---------------------------------------------------------------------------
snapshot >"$work/before"

# What an installed version $1 must show: the module of that version for
# every kernel with headers, that version's sources and no other, and the
# programs' --version.
check_installed() {
	local v=$1 k ko p status
	for k in "${kernels[@]}"; do
		ko=$(find "/lib/modules/$k/updates/dkms" -name 'dhcp_snp.ko*' 2>/dev/null | head -n 1)
		check "DKMS installed dhcp_snp.ko $v for $k" \
			test -n "$ko" -a "$(modinfo -F version "$ko" 2>/dev/null)" = "$v"
	done
	# (dkms status has readelf look for a compiler note that Debian's
	# kernels do not carry: its warnings are left out)
	status=$(dkms status dhcp-snp 2>/dev/null)
	check "dkms status: dhcp-snp $v only, installed for every kernel" \
		test "$(grep -c "^dhcp-snp/$v, .*: installed" <<<"$status")" -eq "${#kernels[@]}" -a \
		"$(grep -vc "^dhcp-snp/$v, " <<<"$status")" -eq 0
	check "the DKMS sources of $v only" test "$(echo /usr/src/dhcp-snp-*)" = "/usr/src/dhcp-snp-$v"
	for p in dhcp-snpd dhcp-snp-ctl dhcp-snp-events dhcp-snp-web; do
		check "$p --version says $v" test "$("/usr/sbin/$p" --version)" = "$p $v"
		check "$p has a man page" test -e "/usr/share/man/man8/$p.8.gz"
	done
	check "/etc/dhcp-snp.conf is a conffile" \
		sh -c "dpkg-query -W -f='\${Conffiles}' dhcp-snp | grep -q /etc/dhcp-snp.conf"
	for p in dist/*.service; do
		check "unit ${p##*/} installed" test -e "/lib/systemd/system/${p##*/}"
	done
}

echo "== apt-get install ${debs1[*]##*/}"
t=$(clock)
"${apt[@]}" install "${debs1[@]}" >"$work/install-v1.log" 2>&1 ||
	{ cat "$work/install-v1.log" >&2; fail "apt-get install of version $v1"; exit 1; }
took "$t"
grep -E 'Building|Skipped|skipped|Done' "$work/install-v1.log" | sed 's/^/   /' || true
check_installed "$v1"

echo "== the guest boots DKMS's dhcp_snp.ko for $guest_kver: the short set"
ko=$(find "/lib/modules/$guest_kver/updates/dkms" -name dhcp_snp.ko | head -n 1)
echo "   $ko: version $(modinfo -F version "$ko"), sha256 $(sha256sum "$ko" | cut -c1-16)"
t=$(clock)
check "the short set in the guest with DKMS's module" \
	env VM_MODULE="$ko" VM_BIN="$bin" scripts/vm test load exchange rogue_server spoofing_client cycles
took "$t"

echo "== upgrade to $v2 (with /etc/dhcp-snp.conf edited)"
echo "# edited by the administrator" >>/etc/dhcp-snp.conf
t=$(clock)
"${apt[@]}" install "${debs2[@]}" >"$work/install-v2.log" 2>&1 ||
	{ cat "$work/install-v2.log" >&2; fail "apt-get install of version $v2 over $v1"; exit 1; }
took "$t"
check "dpkg has $v2 of both packages" test "$(dpkg-query -W -f='${Version} ' dhcp-snp dhcp-snp-dkms)" = "$v2 $v2 "
check_installed "$v2"
check "the edited conffile is kept" grep -q '^# edited by the administrator' /etc/dhcp-snp.conf
check "no module of $v1 left in DKMS's tree" test ! -e "/var/lib/dkms/dhcp-snp/$v1"

echo "== apt-get purge"
t=$(clock)
"${apt[@]}" purge dhcp-snp dhcp-snp-dkms >"$work/purge.log" 2>&1 ||
	{ cat "$work/purge.log" >&2; fail "apt-get purge"; exit 1; }
took "$t"
snapshot >"$work/after"
check "no dhcp_snp.ko under /lib/modules" test -z "$(find /lib/modules -name 'dhcp_snp.ko*' -print -quit)"
check "nothing of dhcp-snp in DKMS's tree" test ! -e /var/lib/dkms/dhcp-snp
check "no unit left" test -z "$(find /lib/systemd /etc/systemd -name 'dhcp-snp*' -print -quit)"
check "depmod's indexes name no dhcp_snp" test -z "$(grep -l dhcp_snp /lib/modules/*/modules.dep)"
unowned_difference "$work/after" "$work/before" >"$work/left"
unowned_difference "$work/before" "$work/after" >"$work/gone"
check "purge left no file behind" test ! -s "$work/left"
check "purge removed no file it had not installed" test ! -s "$work/gone"
sed 's/^/   left: /' "$work/left"
sed 's/^/   gone: /' "$work/gone"

[ "$failed" -eq 0 ] && echo "package test: all passed"
exit "$failed"
