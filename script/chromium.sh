# Sourced by script/in-root for --chromium; never run.
# shellcheck shell=bash
#
# Debian's chromium for the benchmarks, kept out of the build root: it is
# installed into an overlay whose lower layer is the root and whose upper
# layer lives beside it ($ZVDEV_ROOT-chromium/). Made on first use, and made
# again when the root has changed underneath it.

ZV_CHROMIUM_DIR="$ZVDEV_ROOT-chromium"

ensure_chromium_overlay() {
    local dir=$ZV_CHROMIUM_DIR
    if [ -f "$dir/.ready" ] && cmp -s "$dir/.ready" "$ZV_STAMP"; then
        return 0
    fi
    say "installing Debian's chromium into an overlay of the root in $dir (first use; a minute or two)"
    rm -rf --one-file-system "$dir"
    mkdir -p "$dir/upper" "$dir/work" "$dir/merged"
    cp /etc/resolv.conf "$dir/resolv.conf"
    if ! unshare --mount -- /bin/sh -c '
        set -e
        root=$1 dir=$2
        mount --make-rprivate /
        mount -t overlay zv-chromium -o "lowerdir=$root,upperdir=$dir/upper,workdir=$dir/work" "$dir/merged"
        mount -t proc proc "$dir/merged/proc"
        mount --rbind /dev "$dir/merged/dev"
        mount --rbind /sys "$dir/merged/sys"
        mount -t tmpfs tmpfs "$dir/merged/tmp"
        cp "$dir/resolv.conf" "$dir/merged/etc/resolv.conf"
        chroot "$dir/merged" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
            DEBIAN_FRONTEND=noninteractive /bin/sh -c "
            apt-get update -q && apt-get install -y -q chromium && apt-get clean"
        ' zv-chromium "$ZVDEV_ROOT" "$dir" >"$dir.log" 2>&1; then
        tail -n 20 "$dir.log" >&2
        die "installing chromium failed; the full log is $dir.log"
    fi
    cp "$ZV_STAMP" "$dir/.ready"
}
