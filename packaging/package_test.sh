#!/usr/bin/env bash
# The Debian package as a user meets it. Built from this build tree by cpack and checked by
# lintian; then installed with apt into a clean Debian 12 root made by mmdebstrap (its
# dependencies from the registry) and checked there: every file, the group, the unit, the
# launcher and metadata, both programs, the lists folder seeded at the first start and kept
# across an upgrade, then remove (settings and lists stay) and purge (all gone).
# Where no clean root can be made, the package is unpacked with dpkg -x into a temporary root
# and checked there as far as that goes.
#
# Usage: package_test.sh <build dir>. Exit 77: skipped (not root, a tool missing, no clean root
# for install, remove and purge).
# The clean root and apt's downloads are cached in $KORVANE_PACKAGE_CACHE
# (default ~/.cache/korvane-package-test); remove it to start from nothing.
set -euo pipefail

build=$(realpath "$1")
source=$(realpath "$(dirname "$0")/..")
work=$build/package-test
cache=${KORVANE_PACKAGE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane-package-test}
version=1.2b

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIPPED: $*"
    exit 77
}
step() { echo "== $*"; }

[ "$(id -u)" -eq 0 ] || skip "needs root (file owners, chroot)"
for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate systemd-analyze; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ "$prefix" = /usr ] ||
    fail "the package installs into /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr (this build: $prefix)"

rm -rf "$work"
mkdir -p "$work"

step "cpack"
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/korvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one package in $work/out"
deb=${debs[0]}
echo "$(basename "$deb"): $(du -k "$deb" | cut -f1) KiB"

step "control"
dpkg-deb -f "$deb" Package Version Architecture Section Depends Recommends
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "version"
[ "$(dpkg-deb -f "$deb" Section)" = net ] || fail "section"
depends=$(dpkg-deb -f "$deb" Depends)
# Computed from the binaries: the libraries they link, with versions.
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libnl-3-200 \
    libcurl4 libssl3 libsystemd0 libjpeg62-turbo passwd; do
    grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done
grep -Eq "libqt6core6 \(>= " <<<"$depends" || fail "Depends without versions: $depends"

# Every file the package holds: mode, type and path (a link with its target), owned by root.
listing() { # root, then the paths to list
    local root=$1
    shift
    for path in "$@"; do
        if [ -L "$root$path" ]; then
            echo "$(stat -c %a "$root$path") l $path -> $(readlink "$root$path")"
        else
            echo "$(stat -c %a "$root$path") f $path"
        fi
    done | sort
}
expected=$(grep -v '^#' "$source/packaging/expected-files.txt" | sort)

step "files"
mkdir -p "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
mapfile -t packaged < <(cd "$work/unpacked" && find . ! -type d | sed 's/^\.//')
diff <(echo "$expected") <(listing "$work/unpacked" "${packaged[@]}") ||
    fail "the package's files differ from packaging/expected-files.txt"
owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')
[ -z "$owners" ] || fail "files not owned by root: $owners"
for program in usr/lib/korvane/korvane usr/lib/korvane/korvane-plugin-runner \
    usr/lib/korvane/Grouplink.so usr/bin/korvanectl; do
    file -b "$work/unpacked/$program" | grep -q 'stripped' || fail "$program: not ELF"
    file -b "$work/unpacked/$program" | grep -q 'not stripped' && fail "$program is not stripped"
done
cmp "$work/unpacked/usr/share/korvane/Lists/untouch-dests.lst" "$source/data/Lists/untouch-dests.lst" ||
    fail "shipped list"
unit=$work/unpacked/lib/systemd/system/Korvane.service
grep -qx 'ExecStart=/usr/lib/korvane/korvane' "$unit" || fail "unit: ExecStart"
grep -qx 'ReadWritePaths=-/var/lib/korvane/Lists' "$unit" || fail "unit: lists folder"
grep -q '{' "$unit" && fail "unit: a placeholder left unfilled"
desktop-file-validate "$work/unpacked/usr/share/applications/example.korvane.Korvane.desktop" ||
    fail "desktop-file-validate"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net \
        "$work/unpacked/usr/share/metainfo/example.korvane.Korvane.metainfo.xml" ||
        fail "appstreamcli validate"
fi
for page in korvane korvanectl; do
    zcat "$work/unpacked/usr/share/man/man1/$page.1.gz" | grep -q '^\.TH' || fail "man page $page"
done

step "lintian"
# Errors fail; the warnings and notes left are listed.
lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian reports errors"; }
cat "$work/lintian.log"

# ---- a clean Debian 12 root ----
root=$work/root
base=$cache/bookworm-apt.tar
sources=/etc/apt/sources.list.d/debian.sources
[ -f "$sources" ] || sources=/etc/apt/sources.list

make_base() {
    command -v mmdebstrap >/dev/null || return 1
    # The root gets mounts of its own: a private mount namespace is needed.
    unshare --mount true 2>/dev/null || { echo "no private mount namespace" >"$work/mmdebstrap.log"; return 1; }
    [ -s "$base" ] && return 0
    mkdir -p "$cache"
    # Only what every Debian system has (Essential) and apt: whatever else the package needs,
    # it must bring.
    mmdebstrap --variant=apt --mode=root --format=tar bookworm "$base.part" - \
        <"$sources" >"$work/mmdebstrap.log" 2>&1 || return 1
    mv "$base.part" "$base"
}

# Runs a command in the root: its own mounts of /proc and /dev, apt's lists and downloads
# from the cache.
in_root() {
    unshare --mount --fork -- bash -c '
        root=$1 cache=$2
        shift 2
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount --bind "$cache/lists" "$root/var/lib/apt/lists"
        mount --bind "$cache/archives" "$root/var/cache/apt/archives"
        exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
            LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"' in_root "$root" "$cache" "$@"
}

# Starts korvane in the root as the unit does (as root, headless, with an invocation id) but
# on a simulated network, waits for its control socket, asks its state and ends it. Its
# standard error is in $work/korvane-$1.log.
run_korvane() {
    in_root /bin/sh -c '
        export KORVANE_RUNTIME_DIR=/run/korvane  # the sim backend would take a user folder
        INVOCATION_ID=package-test KORVANE_BACKEND=sim KORVANE_SIM_NETWORK=/tmp/network.txt \
            timeout 60 korvane 2>"/tmp/korvane.log" &
        program=$!
        i=0
        while [ ! -S /run/korvane/control ] && [ $i -lt 150 ]; do sleep 0.2; i=$((i + 1)); done
        korvanectl state
        korvanectl exit
        wait $program' || fail "korvane in the root: $(cat "$root/tmp/korvane.log")"
    cp "$root/tmp/korvane.log" "$work/korvane-$1.log"
}

if make_base; then
    step "install into a clean Debian 12 root"
    mkdir -p "$root" "$cache/lists/partial" "$cache/archives/partial"
    tar -C "$root" -xf "$base"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    cp "$deb" "$root/tmp/korvane.deb"
    cp "$source/data/sandbox-network.txt" "$root/tmp/network.txt"
    in_root apt-get update -q >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update"; }
    # With systemd, which the package recommends, so that the unit can be checked against it.
    in_root apt-get install -y -q --no-install-recommends /tmp/korvane.deb systemd \
        >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
    grep -E '^(Setting up|Unpacking) korvane' "$work/apt.log"

    step "installed files"
    # Folders (and /lib, a link to one on a merged system) are not the package's own.
    mapfile -t installed < <(in_root dpkg -L korvane | while read -r path; do
        [ -d "$root$path" ] || echo "$path"
    done)
    diff <(echo "$expected") <(listing "$root" "${installed[@]}") ||
        fail "the installed files differ from packaging/expected-files.txt"
    in_root getent group korvane || fail "no group korvane"
    [ "$(in_root korvane --version)" = "korvane $version" ] || fail "korvane --version"
    in_root korvanectl --help | grep -q 'korvanectl' || fail "korvanectl --help"
    # Checked against the root's programs and units.
    systemd-analyze verify --root="$root" Korvane.service || fail "systemd-analyze verify"
    [ -e "$root/var/lib/korvane/Lists" ] && fail "lists made before the first start"

    step "first start: lists seeded into the state folder"
    run_korvane first
    cmp "$root/var/lib/korvane/Lists/untouch-dests.lst" "$source/data/Lists/untouch-dests.lst" ||
        { cat "$work/korvane-first.log"; fail "the shipped lists were not copied"; }
    [ -s "$root/var/lib/korvane/HKEY_LOCAL_MACHINE.reg" ] ||
        { cat "$work/korvane-first.log"; fail "no settings in /var/lib/korvane"; }

    grep -qi 'Plugins\\Grouplink\]' "$root/var/lib/korvane/HKEY_LOCAL_MACHINE.reg" ||
        { cat "$work/korvane-first.log"; fail "the installed plug-in folder was not trusted"; }

    step "upgrade keeps the user's lists; the plug-in reads them from the state folder"
    printf '192.0.2.1\r\n' >"$root/var/lib/korvane/Lists/untouch-dests.lst"
    printf '10.50.0.0/16\r\n' >"$root/var/lib/korvane/Lists/tarvel-list.lst"
    in_root dpkg -i /tmp/korvane.deb >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "upgrade"; }
    # Settings for the simulated network, activation at start, Grouplink on: every switch
    # writes the subnet list into the filter set's group.
    printf '%s\n' 'REGEDIT4' '' '[HKEY_LOCAL_MACHINE\Software\Korvane]' '"Version"="1.2b"' \
        '"GatewayAddress"="10.20.30.1"' '"ForeignGatewayAddress"="192.168.7.1"' \
        '"Tarvel_Adapter"="enp3s0"' '"Loopback_Adapter"="wlan0"' \
        '"ActivateOnStartup"=dword:00000001' '' \
        '[HKEY_LOCAL_MACHINE\Software\Korvane\Plugins\Grouplink]' '"Activated"=dword:00000001' \
        '"OutIPListFName"="/tmp/filters.tmf"' '"IPAddressGroup"="Exchange"' \
        >"$root/var/lib/korvane/HKEY_LOCAL_MACHINE.reg"
    printf '<TrafficMonitor/>' >"$root/tmp/filters.tmf"
    run_korvane upgraded
    [ "$(cat "$root/var/lib/korvane/Lists/untouch-dests.lst")" = $'192.0.2.1\r' ] ||
        fail "the upgrade replaced the user's list"
    grep -q '<Addr>10.50.0.0,10.50.255.255</Addr>' "$root/tmp/filters.tmf" ||
        { cat "$work/korvane-upgraded.log" "$root/tmp/filters.tmf"; fail "Grouplink did not write the list"; }

    step "enabled as the README says; remove keeps settings, lists and group; purge takes them"
    in_root systemctl enable Korvane.service >>"$work/apt.log" 2>&1 || fail "systemctl enable"
    wants=$root/etc/systemd/system/multi-user.target.wants/Korvane.service
    [ -L "$wants" ] && [ -L "$root/etc/systemd/system/korvane.service" ] || fail "not enabled"
    in_root apt-get remove -y -q korvane >>"$work/apt.log" 2>&1 || fail "apt-get remove"
    [ ! -e "$root/usr/lib/korvane" ] && [ ! -e "$root/usr/bin/korvane" ] &&
        [ ! -e "$root/lib/systemd/system/Korvane.service" ] || fail "remove left program files"
    [ -s "$root/var/lib/korvane/Lists/untouch-dests.lst" ] || fail "remove took the lists"
    [ -s "$root/var/lib/korvane/HKEY_LOCAL_MACHINE.reg" ] || fail "remove took the settings"
    in_root getent group korvane >/dev/null || fail "remove took the group"
    in_root dpkg --purge korvane >>"$work/apt.log" 2>&1 || fail "dpkg --purge"
    [ ! -e "$root/var/lib/korvane" ] || fail "purge left /var/lib/korvane"
    [ ! -L "$wants" ] && [ ! -L "$root/etc/systemd/system/korvane.service" ] ||
        fail "purge left the unit enabled"
    in_root getent group korvane && fail "purge left the group"
    rm -rf "$root"
    echo "package test: clean root passed"
else
    # No clean root: the unpacked files, run with this machine's libraries.
    step "no clean root could be made ($(tail -1 "$work/mmdebstrap.log" 2>/dev/null || echo no mmdebstrap)): unpacked files only"
    [ "$("$work/unpacked/usr/lib/korvane/korvane" --version)" = "korvane $version" ] ||
        fail "korvane --version"
    "$work/unpacked/usr/bin/korvanectl" --help | grep -q korvanectl || fail "korvanectl --help"
    # The unit against this machine's units, its program the unpacked one.
    sed "s|^ExecStart=|ExecStart=$work/unpacked|" "$unit" >"$work/Korvane.service"
    systemd-analyze verify "$work/Korvane.service" || fail "systemd-analyze verify"
    # Install, remove and purge were not tried: not a pass.
    skip "no clean root: the package and its unpacked files passed; install, remove and" \
        "purge were not run"
fi
