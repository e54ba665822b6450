#!/usr/bin/env bash
# scripts/lib/sudo-ticket.sh, as an ordinary user meets it at the start of scripts/test: with `id`
# and `sudo` stand-ins first on the path (a user, and a sudo that needs no password, asks for one,
# or is not there), with and without a terminal (script(1) gives one; setsid takes it away).
# Each case checks the status, what was said, how long it took (no case may wait for anything),
# and that nothing it started is left running once the script has ended.
#   sudo_ticket_test.sh PROJECT_DIR
set -uo pipefail
project=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"

# An ordinary user, whoever runs the test.
printf '#!/bin/sh\n[ "$1" = -u ] && { echo 1000; exit 0; }\nexec /usr/bin/id "$@"\n' >"$scratch/bin/id"
# sudo (a machine without sudo at all is not shown: the real one may be on the path after it), as
# SUDO_STAND_IN has it: password-less, or asking for one, with or without a ticket held already
# (LOG.ticket). -n -k succeeds only where no password is needed; -n, without asking, where one is
# not needed or a ticket is held; -v asks on the terminal and makes the ticket for the password
# "secret". Each call is logged.
cat >"$scratch/bin/sudo" <<'SUDO'
#!/bin/sh
echo "sudo $*" >>"$SUDO_LOG"
ticket=$SUDO_LOG.ticket
case "$1 ${2:-}" in
"-n -k") [ "$SUDO_STAND_IN" = password-less ] ;;
"-n "*) [ "$SUDO_STAND_IN" = password-less ] || [ -e "$ticket" ] ;;
"-v "*) printf '[sudo] password: ' >/dev/tty && read -r password </dev/tty && [ "$password" = secret ] && : >"$ticket" ;;
*) exit 1 ;;
esac
SUDO
chmod 0755 "$scratch/bin/id" "$scratch/bin/sudo"

# The script under test: asks for its ticket, says the keeper's process, works a second (the
# keeper has renewed the ticket once by then, and sleeps), and ends.
cat >"$scratch/caller" <<CALLER
#!/usr/bin/env bash
source "$project/scripts/lib/sudo-ticket.sh"
sudo_ticket "installing 3 Debian packages" "the reproducibility test" || exit 1
trap sudo_ticket_end EXIT
echo "keeper: \${sudo_ticket_keeper:-none}" >"\$SUDO_LOG.keeper"
sleep 1
CALLER
chmod 0755 "$scratch/caller"

# The case, as its terminal (or the lack of one) has it: the script under test with SUDO_CASE set
# (every process it starts inherits that), then, the terminal still there, the processes that
# still have it, each as "PID (NAME)", into LOG.left, and the script's status into LOG.status.
cat >"$scratch/case" <<'CASE'
#!/usr/bin/env bash
log=$1
SUDO_CASE=$log "${0%/case}/caller" >"$log.said" 2>&1
echo $? >"$log.status"
sleep 0.5
for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    if tr '\0' '\n' 2>/dev/null <"$environ" | grep -qxF "SUDO_CASE=$log"; then
        echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null))"
    fi
done >"$log.left"
CASE
chmod 0755 "$scratch/case"

failures=0
# run_case NAME STAND_IN TERMINAL WANT_STATUS WANT_SAID WANT_KEEPER: STAND_IN is password-less,
# asks, or asks-held (a ticket held already); WANT_SAID is a pattern that what it said must match,
# or - for nothing at all; a keeper, where one is wanted, must have renewed the ticket once.
run_case() {
    local name=$1 stand_in=${2%-held} terminal=$3 want_status=$4 want_said=$5 want_keeper=$6
    local log=$scratch/$name.log start=$SECONDS
    : >"$log"
    [ "$2" = "$stand_in" ] || : >"$log.ticket"
    export SUDO_LOG=$log SUDO_STAND_IN=$stand_in
    if [ "$terminal" = yes ]; then
        # A terminal on which the user types the password when asked.
        (sleep 1; echo secret) | PATH=$scratch/bin:$PATH script -qec "$scratch/case $log" /dev/null >/dev/null 2>&1
    else
        PATH=$scratch/bin:$PATH setsid -w "$scratch/case" "$log" </dev/null >/dev/null 2>&1
    fi
    local took=$((SECONDS - start)) status keeper left
    status=$(cat "$log.status" 2>/dev/null)
    keeper=$(sed -n 's/^keeper: //p' "$log.keeper" 2>/dev/null)
    # sudo_ticket itself looks for a held ticket once (sudo -n -v); a keeper renews it again.
    local renewed=no
    [ "$(grep -cx 'sudo -n -v' "$log")" -ge 2 ] && renewed=yes
    left=$(paste -sd' ' "$log.left" 2>/dev/null)
    local problem=
    if [ "$status" != "$want_status" ]; then problem="status ${status:-none}, want $want_status"
    elif [ "$want_said" = - ] && [ -s "$log.said" ]; then problem="it said something, and should have said nothing"
    elif [ "$want_said" != - ] && ! grep -Eq "$want_said" "$log.said"; then problem="it did not say /$want_said/"
    elif [ "$took" -gt 10 ]; then problem="it took $took s"
    elif [ "$want_keeper" = yes ] && { [ -z "$keeper" ] || [ "$keeper" = none ]; }; then problem="no keeper of the ticket was started"
    elif [ "$want_keeper" = yes ] && [ "$renewed" = no ]; then problem="its keeper ($keeper) did not renew the ticket"
    elif [ "$want_keeper" = no ] && [ -n "$keeper" ] && [ "$keeper" != none ]; then problem="a keeper was started: $keeper"
    elif [ -n "$left" ]; then problem="left running after the script ended: $left"
    fi
    if [ -n "$problem" ]; then
        echo "FAILED: $name: $problem; it said:"
        sed 's/^/  | /' "$log.said"
        echo "  sudo was called: $(paste -sd';' "$log")"
        for pid in $(cut -d' ' -f1 "$log.left" 2>/dev/null); do kill "$pid" 2>/dev/null; done
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

#        case                   sudo           terminal status said                                                           keeper
run_case password-less          password-less  no       0      -                                                              no
run_case asks-with-no-terminal  asks           no       1      'for: installing 3 Debian packages; the reproducibility test; .*no terminal' no
run_case asks-on-the-terminal   asks           yes      0      'needs root, through sudo, for: installing 3 Debian packages'  yes
run_case asks-a-ticket-held     asks-held      no       0      -                                                              yes
[ "$failures" -eq 0 ]
