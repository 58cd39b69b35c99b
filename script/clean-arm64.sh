# A clean Debian sid arm64 system, as a handheld owner starts from, for
# checking the device bundle (tools/device-bundle/check-bundle); sourced
# after common.sh, never run.
# shellcheck shell=bash
#
# $ZV_CLEAN_DIR (default: clean-arm64 beside the build root) holds
#   base/          a minbase system made by debootstrap from the host's
#                  mirror, kept while CLEAN_VERSION stays the same
#   layers/KEY/    one package list installed over base (an overlay's upper
#                  directory), kept while that list is the same
#   archives/      apt's downloaded packages, so that a new layer fetches
#                  only what changed
# Its programs run under qemu: every step that runs aarch64 code does so in
# a private user namespace (ids 0-65535 mapped to themselves, so that dpkg
# can give files to system users) with its own binfmt_misc entry for the
# build root's static qemu-aarch64. Nothing is registered on the host.

ZV_CLEAN_DIR=${ZV_CLEAN_DIR:-$(dirname "$ZVDEV_ROOT")/clean-arm64}
CLEAN_VERSION=1

# Runs "$@" in private mount and PID namespaces as the real root (which may
# mount overlays), with a private network of only loopback when ZV_NET=1,
# where the user namespace of clean_inner may take any port (the stand-in
# takes 443).
clean_outer() {
    local net=()
    [ "${ZV_NET:-0}" = 1 ] && net=(--net)
    unshare --mount --pid --fork --kill-child --mount-proc "${net[@]}" -- /bin/sh -c '
        set -e
        mount --make-rprivate /
        if [ "$1" = 1 ]; then
            chroot "$2" ip link set lo up
            echo 0 >/proc/sys/net/ipv4/ip_unprivileged_port_start
        fi
        shift 2
        exec "$@"' sh "${ZV_NET:-0}" "$ZVDEV_ROOT" "$@"
}

# Inside clean_outer: runs "$@" in a user namespace of its own (with its own
# mount and PID namespaces) whose binfmt_misc starts aarch64 programs with
# the build root's qemu. The real root writes the id maps itself (unshare's
# --map-users would need newuidmap).
clean_inner() {
    unshare --user --mount --pid --fork --kill-child -- /bin/sh -c '
        set -e
        while [ -z "$(cat /proc/self/uid_map)" ]; do sleep 0.02; done
        qemu=$1/usr/bin/qemu-aarch64 conf=$1/usr/share/qemu/binfmt.d/qemu-aarch64.conf; shift
        if grep -q "^ *0 *0 *4294967295" /proc/self/uid_map; then
            echo "error: refusing to register qemu outside a private user namespace" >&2
            exit 1
        fi
        # The entry lives as long as this mount, that is as the namespace.
        mount -t proc proc /proc
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || {
            echo "error: this kernel has no binfmt_misc per user namespace (Linux 6.7 or later needed)" >&2
            exit 1
        }
        # qemu is static, and the F flag opens it now: it runs in any root.
        sed "s|:/usr/bin/qemu-aarch64:|:$qemu:|" "$conf" >/proc/sys/fs/binfmt_misc/register
        exec "$@"' sh "$ZVDEV_ROOT" "$@" <&0 &
    local pid=$! n=0
    while [ "$(readlink /proc/$pid/ns/user 2>/dev/null)" = "$(readlink /proc/self/ns/user)" ] && [ $n -lt 500 ]; do
        sleep 0.01
        n=$((n + 1))
    done
    echo "0 0 65536" >/proc/$pid/uid_map
    echo "0 0 65536" >/proc/$pid/gid_map
    wait $pid
}

# Makes $ZV_CLEAN_DIR/base when it is missing or out of date.
ensure_clean_base() {
    local base=$ZV_CLEAN_DIR/base log=$ZV_CLEAN_DIR/base.log
    local marker=$ZV_CLEAN_DIR/base.done
    [ "$(cat "$marker" 2>/dev/null)" = "$CLEAN_VERSION" ] && return 0
    mkdir -p "$ZV_CLEAN_DIR"
    (
        flock 8
        [ "$(cat "$marker" 2>/dev/null)" = "$CLEAN_VERSION" ] && exit 0
        say "making a clean Debian sid arm64 system in $base (a few minutes, once)"
        rm -f "$marker"
        rm -rf --one-file-system "$base" "$ZV_CLEAN_DIR/layers"
        command -v debootstrap >/dev/null || die "debootstrap is missing on the host (script/setup installs it)"
        mirror=$(host_mirror)
        # The first stage unpacks on the host; the second runs the packages'
        # own scripts, aarch64 programs, under emulation.
        debootstrap --foreign --arch=arm64 --variant=minbase sid "$base" "$mirror" >"$log" 2>&1 ||
            { tail -n 20 "$log" >&2; die "debootstrap (first stage) failed; the log is $log"; }
        clean_outer "$ZV_TOP/tools/device-bundle/check-bundle" --in-namespace second-stage "$base" >>"$log" 2>&1 ||
            { tail -n 20 "$log" >&2; die "debootstrap (second stage, under qemu) failed; the log is $log"; }
        # The mirror serves a fixed snapshot whose Release file has expired.
        printf 'Acquire::Check-Valid-Until "false";\nAPT::Install-Recommends "false";\n' \
            >"$base/etc/apt/apt.conf.d/99zelvaron"
        echo "$CLEAN_VERSION" >"$marker"
    ) 8>"$ZV_CLEAN_DIR/lock"
}
