# Shared by the scripts in this directory; sourced, never run.
# shellcheck shell=bash

ZV_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZVDEV_ROOT=${ZVDEV_ROOT:-/var/cache/zelvaron-dev/root}
ZV_STAMP="$ZVDEV_ROOT/.zelvaron-root-stamp"

say() { printf '==> %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

need_root_user() {
    [ "$(id -u)" = 0 ] || die "$1 must run as root (it makes a build root and enters it with private mounts); try: sudo $0"
}

# The root is usable only once setup wrote its stamp, and only while the
# stamp matches what the current scripts would make.
root_is_current() {
    [ -f "$ZV_STAMP" ] && [ "$(cat "$ZV_STAMP")" = "$(expected_stamp)" ]
}

expected_stamp() {
    printf 'setup %s\npackages %s\n' \
        "$(sed -n 's/^SETUP_VERSION=//p' "$ZV_TOP/script/setup")" \
        "$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$ZV_TOP/script/root-packages" | sort | sha256sum | cut -d' ' -f1)"
}

# The Debian mirror the host's apt uses (the build root and the clean device
# system come from it).
host_mirror() {
    local m=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        m=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' \
            /etc/apt/sources.list.d/debian.sources)
    fi
    if [ -z "$m" ] && [ -f /etc/apt/sources.list ]; then
        m=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^(https?|file):/ && $i !~ /security/) { print $i; exit } }' \
            /etc/apt/sources.list)
    fi
    [ -n "$m" ] || die "cannot find a Debian mirror in the host's apt configuration (/etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list)"
    printf '%s\n' "$m"
}

ensure_root() {
    root_is_current || "$ZV_TOP/script/setup" || die "setting up the build root failed"
}

# Runs "$@" inside the root: a private mount namespace (so nothing stays
# mounted on the host, whatever happens to the command), the root
# bind-mounted onto itself because WebKit's bubblewrap sandbox needs / to be
# a mount point, and the checkout at /src. With ZV_NET=1 the command also
# gets a private network namespace with only loopback, up. A private PID
# namespace makes sure no process of the command outlives it.
# With ZV_EMULATE=aarch64 the command also runs in a private user namespace
# (root mapped to root) whose own binfmt_misc runs aarch64 programs through
# the root's qemu, so tests can start aarch64 children. That registration
# lives and dies with the namespace; nothing is registered on the host.
enter_root() {
    local workdir=/src
    case "$PWD/" in "$ZV_TOP"/*) workdir="/src${PWD#"$ZV_TOP"}" ;; esac
    local net=() user=()
    [ "${ZV_NET:-0}" = 1 ] && net=(--net)
    [ -n "${ZV_EMULATE:-}" ] && user=(--user --map-root-user)
    # Pass the project's settings through; everything else starts clean.
    local envs=(HOME=/root LANG=C.UTF-8 NO_AT_BRIDGE=1
                PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
                TERM="${TERM:-dumb}")
    local name
    while IFS= read -r name; do
        envs+=("$name=${!name}")
    done < <(compgen -e | grep -E '^(ZV_|ZVDEV_|CI$|CTEST_|GTEST_|DISPLAY$)' | grep -vxE 'ZV_NET|ZV_EMULATE|ZV_CHROMIUM_OVERLAY' || true)
    unshare "${user[@]}" --mount "${net[@]}" --pid --fork --kill-child -- \
        /bin/sh -c '
        set -e
        root=$1 top=$2 workdir=$3 net=$4 emulate=$5 overlay=$6; shift 6
        mount --make-rprivate /
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        if [ -n "$emulate" ]; then
            # Only ever inside a user namespace of our own (the initial
            # one maps every id), where binfmt_misc is private (Linux 6.7+).
            if grep -q "^ *0 *0 *4294967295" /proc/self/uid_map; then
                echo "error: refusing to register qemu outside a private user namespace" >&2
                exit 1
            fi
            mount -t binfmt_misc binfmt_misc "$root/proc/sys/fs/binfmt_misc" || {
                echo "error: this kernel has no binfmt_misc per user namespace (Linux 6.7 or later needed)" >&2
                exit 1
            }
            # The entry qemu ships, with the interpreter named by its path on
            # this side of the chroot (the F flag opens it right away).
            sed "s|:/usr/bin/qemu-|:$root/usr/bin/qemu-|" "$root/usr/share/qemu/binfmt.d/qemu-$emulate.conf" \
                >"$root/proc/sys/fs/binfmt_misc/register"
        fi
        mount --rbind /dev "$root/dev"
        mount --rbind /sys "$root/sys"
        mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
        mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
        mkdir -p "$root/src"
        mount --bind "$top" "$root/src"
        if [ "$net" = 1 ]; then chroot "$root" ip link set lo up; fi
        if [ -n "$overlay" ]; then
            # The installed layer is read-only here and each run writes to
            # a layer of its own: two runs at once cannot share an upper
            # and work directory (the second mount fails).
            mkdir -p "$root/opt/zv-chromium" "$root/run/zv-chromium"
            mount -t tmpfs -o mode=0700 tmpfs "$root/run/zv-chromium"
            mkdir "$root/run/zv-chromium/upper" "$root/run/zv-chromium/work"
            mount -t overlay zv-chromium -o "lowerdir=$overlay/upper:$root,upperdir=$root/run/zv-chromium/upper,workdir=$root/run/zv-chromium/work" "$root/opt/zv-chromium"
            for d in proc dev sys; do mount --rbind "$root/$d" "$root/opt/zv-chromium/$d"; done
            mount -t tmpfs -o mode=1777 tmpfs "$root/opt/zv-chromium/tmp"
        fi
        cd "$root"
        set +e
        # A background job of a non-interactive shell gets /dev/null as
        # standard input; hand it that of the caller through descriptor 3.
        exec 3<&0
        chroot "$root" /usr/bin/env -i "$@" <&3 3<&- &
        exec 3<&-
        child=$!
        trap "kill -TERM \$child 2>/dev/null" INT TERM HUP
        while :; do
            wait $child; rc=$?
            kill -0 $child 2>/dev/null || break
        done
        exit $rc
        ' zelvaron-root "$ZVDEV_ROOT" "$ZV_TOP" "$workdir" "${ZV_NET:-0}" "${ZV_EMULATE:-}" \
        "${ZV_CHROMIUM_OVERLAY:-}" \
        "${envs[@]}" /bin/sh -c 'cd "$0" 2>/dev/null || cd /src; exec "$@"' "$workdir" "$@"
}
