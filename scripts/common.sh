# Shared by the project's commands: installs missing Debian packages and stops
# with a clear message when something fails. Sourced, not run.

fail() {
    echo "error: $*" >&2
    exit 1
}

# need_packages PKG...: installs the packages that are missing. As root that is
# done here with apt-get; any other user is shown the one line to run.
need_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Some packages this needs are missing. Install them with:" >&2
        echo "    sudo apt-get install -y ${missing[*]}" >&2
        echo "then run this command again." >&2
        exit 1
    fi
    echo "Installing ${missing[*]} ..."
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null || fail "apt-get update failed"
    # The tests start their own sshd, munged and Slurm daemons; installing the
    # packages must not start the system's (Debian's policy-rc.d: 101 refuses every
    # start). One that is already there is left as it is.
    local policy=/usr/sbin/policy-rc.d own_policy=
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && own_policy=1
    fi
    local status=0
    apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null || status=$?
    [ -n "$own_policy" ] && rm -f "$policy"
    [ "$status" -eq 0 ] || fail "apt-get install ${missing[*]} failed"
}

# The packages that build the viewer and its tools (vorlin-dump hashes with Nettle,
# found through pkg-config).
BUILD_PACKAGES=(g++ make cmake qt6-base-dev libgl-dev fonts-wqy-microhei nettle-dev pkgconf)

# jobs: how many compilers and tests run at once; VORLIN_JOBS sets it (several
# checkouts built side by side on one machine), else every core.
jobs() {
    if [ -n "${VORLIN_JOBS:-}" ]; then
        echo "$VORLIN_JOBS"
    else
        nproc 2>/dev/null || echo 2
    fi
}
