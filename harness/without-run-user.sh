#!/bin/sh
# Runs COMMAND in a mount namespace of its own where /run/user is empty, so that the programs that
# look for their daemon's socket there find it in one place, whatever appears under /run/user
# meanwhile: every Wine program of the suite (wine64, wineserver), and the whole signed release
# test, whose GnuPG does the same with its agent (under /run/user/<uid>/gnupg when that exists, in
# GNUPGHOME otherwise: a gpg started after /run/user/<uid> appeared missed the agent the test had
# started and started another, which strace, following every process of the release, then waited
# for until the test's time-out).
#
# Why: Debian's Wine (its fixes/temporary-directory.patch, in both the client and the server) puts
# a prefix's server under /run/user/<uid>/wine when that directory exists as the process starts,
# and otherwise in a random directory under $TMPDIR that it names in the prefix's "wineserver"
# file. A fresh machine has no /run/user/<uid>; something may make it at any moment (seen: dnf's
# signature check through GnuPG made /run/user/0 in the first minutes of the release suite, while
# the Windows cases ran beside it). A client started after that looks in /run/user/<uid>/wine,
# misses the server the suite started, and starts a server of its own, which Debian's Wine ends
# as soon as its last client ends (its default persistence is 0 seconds): from then on the cases
# start and end servers of their own, side by side, and the suite's stop no longer reaches the
# server it started. Hidden here, /run/user/<uid> never exists for Wine, and the suite's one
# server, started with -p, serves every case.
#
# The server's socket is in the shared /tmp, so a server started here serves clients started
# here too, each in a namespace of its own. For an ordinary user the mount needs a user namespace
# in which it is root, and the command runs as this user again (user-namespace): Wine finds a
# prefix's server by the user it runs as (under /run/user/<uid> when that exists), and as the
# namespace's root it would look under root's.
#   without-run-user.sh COMMAND [ARG...]
set -eu
# An empty /run/user covers whatever is there; where there is none, an empty /run, as Wine uses
# nothing else in it.
if [ -d /run/user ]; then hidden=/run/user; else hidden=/run; fi
# The folder to hide goes to the set-up as HI_HIDE, which the command does not see.
HI_HIDE=$hidden exec "$(dirname "$0")/user-namespace" --mount \
    --setup 'mount -t tmpfs -o mode=0755,size=64k hi-wine-run-user "$HI_HIDE"
        unset HI_HIDE' "$@"
