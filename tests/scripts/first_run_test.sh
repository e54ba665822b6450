#!/usr/bin/env bash
# scripts/run on a machine that still lacks a package, as a newcomer's first run is: its standard
# output must be the program's five bytes alone, whatever apt prints while it installs, and when
# the install or the build fails, nothing at all (and a failing status), with the reason on
# standard error. apt, dpkg-query and sudo are stand-ins here,
# first on the path, that report one build package missing and talk on both streams as apt does;
# the build itself is real, in a copy of the project. With installing turned off (HI_NO_INSTALL, as
# the suite's other tests run the scripts), it names the missing package and fails, and neither apt
# nor sudo is asked.
#   first_run_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
# This test is about installing: a caller's setting that turns it off is not its own.
unset HI_NO_INSTALL

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/hi" "$scratch/bin"
tar -C "$source_dir" --exclude=./build --exclude=./dist -cf - . | tar -C "$scratch/hi" -xf -

missing=libutfcpp-dev
cat >"$scratch/bin/dpkg-query" <<STUB
#!/bin/sh
# Every package is installed but $missing.
for argument; do package=\$argument; done
[ "\$package" = $missing ] && exit 1
exec /usr/bin/dpkg-query "\$@"
STUB
cat >"$scratch/bin/apt-get" <<STUB
#!/bin/sh
echo "\$*" >>"$scratch/asked"
# apt's own way of talking: progress on standard output, warnings on standard error.
echo "Reading package lists... Done"
printf 'Reading database ... 5%%\rReading database ... 100%%\r\n'
echo "W: a warning from apt" >&2
[ "\$1" = install ] && echo "Setting up \$*" && exit "\${APT_GET_STATUS:-0}"
exit 0
STUB
# As an ordinary user the install goes through sudo, which would run apt-get with an environment
# of its own: here it runs it as it is, as the same user.
printf '#!/bin/sh\necho "sudo $*" >>"%s"\nexec "$@"\n' "$scratch/asked" >"$scratch/bin/sudo"
chmod 0755 "$scratch/bin/dpkg-query" "$scratch/bin/apt-get" "$scratch/bin/sudo"

failures=0
check() {
    local name=$1 want_status=$2 want_stdout=$3 want_stderr=$4 want_apt=$5
    local status=0 apt=no
    rm -f "$scratch/asked"
    PATH=$scratch/bin:$PATH "$scratch/hi/scripts/run" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    local stdout
    stdout=$(od -An -tx1 "$scratch/out" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
    [ ! -e "$scratch/asked" ] || apt=yes
    if [ "$status" -ne "$want_status" ] || [ "$stdout" != "$want_stdout" ] || ! grep -q "$want_stderr" "$scratch/err" ||
        [ "$apt" != "$want_apt" ]; then
        echo "FAILED: $name: status $status (want $want_status), standard output [$stdout] (want [$want_stdout])," \
            "apt-get or sudo asked: $apt (want $want_apt)"
        echo "  standard error (want a line with \"$want_stderr\"):"
        sed 's/^/  | /' "$scratch/err"
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

#                                  case                   status standard output  standard error holds                          asked apt or sudo
APT_GET_STATUS=0                   check "install succeeds"     0  "f0 9f 91 a9 0a" "installing 1 Debian packages: $missing"       yes
APT_GET_STATUS=100                 check "install fails"        100 ""              "Setting up install -y $missing"               yes
APT_GET_STATUS=0 HI_NO_INSTALL=1   check "installing turned off" 1  ""              "$missing missing, and HI_NO_INSTALL=1"   no
# A program that does not compile: the compiler's own words reach standard error.
echo '#error this line stops the build' >>"$scratch/hi/src/main.cpp"
APT_GET_STATUS=0                   check "build fails"          1  ""              "error: #error this line stops the build"      yes
[ "$failures" -eq 0 ]
