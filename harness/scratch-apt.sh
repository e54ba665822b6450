# shellcheck shell=sh
# Sourced by what asks apt about a repository apart from this machine's own: the roots' qemu
# (foreign-root.sh), the mirror's test and the signed release's apt checks.
#   scratch_apt DIR SOURCE [ARCHITECTURE]
#       a throw-away apt configuration in DIR, for APT_CONFIG=DIR/apt.conf: SOURCE, a line of
#       sources.list, as its one source (where SOURCE is empty, the caller writes DIR/etc/sources.list
#       or a file of DIR/etc/sources.list.d/ itself), lists and cache of its own, nothing installed
#       (its status is /dev/null), as a machine of ARCHITECTURE where one is named; open to read for
#       apt's own user, _apt, who fetches
scratch_apt() {
    mkdir -p "$1/etc/apt.conf.d" "$1/etc/preferences.d" "$1/etc/sources.list.d" "$1/lists/partial" \
        "$1/cache/archives/partial"
    [ -z "$2" ] || echo "$2" >"$1/etc/sources.list"
    {
        echo "Dir::Etc \"$1/etc\";"
        echo "Dir::State::lists \"$1/lists\";"
        echo "Dir::State::status \"/dev/null\";"
        echo "Dir::Cache \"$1/cache\";"
        if [ -n "${3:-}" ]; then
            echo "APT::Architecture \"$3\";"
            echo "APT::Architectures { \"$3\"; };"
        fi
    } >"$1/apt.conf"
    chmod -R a+rX "$1"
}
