# shellcheck shell=bash
# Sourced by the CI run, its stages and bench/run.sh: the section headings of their logs and the
# installation of what a fresh Debian machine lacks.
#   log MESSAGE...               a heading (log_mark, set before sourcing, is its mark; --- unless)
#   installed PACKAGE            true when dpkg has PACKAGE installed
#   need_packages PACKAGE...     installs those of the PACKAGEs that are not installed
#   need_commands COMMAND=PACKAGE...
#                                installs the PACKAGE of each COMMAND that is not on PATH
# Installing runs apt-get, without questions and without recommended packages, as root or else
# through sudo; apt-get update runs once per shell, before the first installation. A package
# of another architecture (wine32:i386) adds that architecture to dpkg first. Every wait is
# bounded; a failure to install ends the script (the callers run under set -e) with apt-get's
# status.

log_mark=${log_mark:----}

log() {
    printf '\n%s %s %s\n' "$log_mark" "$*" "$log_mark"
}

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

# as_root COMMAND...: runs COMMAND as root: directly when we are root, else through sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "installing needs root, and there is no sudo: $*" >&2
        return 1
    fi
}

packages_updated=0 # 1 once apt-get update ran in this shell

need_packages() {
    local package missing=() architecture
    for package in "$@"; do
        installed "$package" || missing+=("$package")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0
    log "installing ${missing[*]}"
    for package in "${missing[@]}"; do
        case "$package" in
            *:*)
                architecture=${package##*:}
                if [ "$architecture" != "$(dpkg --print-architecture)" ] &&
                    ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
                    as_root dpkg --add-architecture "$architecture"
                    packages_updated=0
                fi
                ;;
        esac
    done
    if [ "$packages_updated" -eq 0 ]; then
        as_root env DEBIAN_FRONTEND=noninteractive timeout 600 apt-get update
        packages_updated=1
    fi
    as_root env DEBIAN_FRONTEND=noninteractive timeout 900 \
        apt-get install -y --no-install-recommends "${missing[@]}"
}

need_commands() {
    local pair packages=()
    for pair in "$@"; do
        command -v "${pair%%=*}" >/dev/null 2>&1 || packages+=("${pair#*=}")
    done
    [ "${#packages[@]}" -eq 0 ] || need_packages "${packages[@]}"
}
