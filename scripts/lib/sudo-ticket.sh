# shellcheck shell=bash
# Sourced by the scripts that an ordinary user runs and that need root for some of their steps:
# `sudo_ticket STEP...` makes sure, at the start, that those steps will be able to use sudo without
# asking. As root it does nothing. A sudo that needs no password passes at once. Where sudo asks
# for one, it is asked here, once, on the terminal, saying which steps it is for, and the ticket is
# kept alive until the script ends (sudo forgets it after 15 minutes, and the steps that need it
# may come late); without a terminal to ask on, it fails at once, naming the steps, rather than
# leaving them to fail or hang later. The steps run sudo -n themselves.
# `sudo_ticket_end` stops the keeper (the script's EXIT trap calls it).
sudo_ticket_keeper=
sudo_ticket() {
    [ "$(id -u)" -ne 0 ] || return 0
    local steps
    steps=$(printf '%s; ' "$@")
    steps=${steps%; }
    if ! command -v sudo >/dev/null; then
        echo "$0 needs root, through sudo, for: $steps; and sudo is not installed here" >&2
        return 1
    fi
    # Password-less, whatever ticket this terminal may hold already (-k leaves that aside): nothing
    # to ask for, nothing to keep.
    if ! sudo -n -k true 2>/dev/null; then
        # A ticket held already is renewed; otherwise the password is asked for, on the terminal.
        if ! sudo -n -v 2>/dev/null; then
            if ! { : </dev/tty; } 2>/dev/null; then
                echo "$0 needs root, through sudo, for: $steps; and sudo asks for a password, with no terminal" \
                    "here to ask on (give this user password-less sudo, or run it from a terminal)" >&2
                return 1
            fi
            echo "== $0 needs root, through sudo, for: $steps" >&2
            sudo -v </dev/tty || { echo "$0: sudo refused, so these cannot run: $steps" >&2; return 1; }
        fi
        # Renewed well inside sudo's 15 minutes, for as long as the script runs; its sleep ends with it.
        (
            trap 'kill "$nap" 2>/dev/null; exit 0' TERM
            while kill -0 "$$" 2>/dev/null; do
                sudo -n -v 2>/dev/null
                sleep 60 &
                nap=$!
                wait "$nap"
            done
        ) </dev/null >/dev/null 2>&1 &
        sudo_ticket_keeper=$!
    fi
}
sudo_ticket_end() {
    [ -z "$sudo_ticket_keeper" ] || kill "$sudo_ticket_keeper" 2>/dev/null || true
}
