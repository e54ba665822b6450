#!/usr/bin/env bash
# Builds the shipped files twice, from two copies at different paths and as two different users,
# and compares them byte for byte: hi for every Linux architecture, hi.exe, and every package
# (.tar.gz, .deb, .zip).
#   reproducible.sh SOURCE_DIR
# The copies go to a fresh directory of their own in the temporary directory, where the second
# user can work whatever the permissions along SOURCE_DIR's path (root's home is private), and
# that directory is removed at the end, pass or fail. The second build runs as a throwaway user,
# so this needs root, or sudo without a password.
set -euo pipefail
source_dir=$1
other_uid=47913  # no account of this machine's; it only has to differ from ours

if [ "$(id -u)" -ne 0 ]; then
    # A user with sudo: the same again as root, without a prompt (the suite has no terminal).
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        # sudo keeps no TMPDIR of the caller's: env hands it over.
        exec sudo -n env "TMPDIR=${TMPDIR:-/tmp}" ${SOURCE_DATE_EPOCH:+"SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"} "$0" "$@"
    fi
    echo "reproducible.sh needs root, or sudo without a password, to build a second time as another user" >&2
    exit 1
fi

# Archive entries carry this as their time, as reproducible-builds.org has it.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 1700000000)}
export SOURCE_DATE_EPOCH

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/hi-reproducible.XXXXXX")
trap 'rm -rf "$work_dir"' EXIT
chmod 0755 "$work_dir"  # mktemp makes it private; the second user has to reach its copy

mapfile -t cross_presets < <("$source_dir/scripts/lib/cross-presets" "$source_dir")
presets=(release windows "${cross_presets[@]}")
checkouts=("$work_dir/a/hi" "$work_dir/bb/some/longer/path/hi")
as_user=("" "setpriv --reuid=$other_uid --regid=$other_uid --clear-groups env HOME=$work_dir/bb")
for i in 0 1; do
    checkout=${checkouts[$i]}
    mkdir -p "$checkout"
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$checkout" -xf -
    if [ "$i" -eq 1 ]; then
        chown -R "$other_uid:$other_uid" "$work_dir/bb"
    fi
    for preset in "${presets[@]}"; do
        echo "building $preset in ${checkout#"$work_dir/"}"
        # shellcheck disable=SC2086 # the user switch is words on purpose
        if ! (cd "$checkout" &&
            ${as_user[$i]} cmake --preset "$preset" -DBUILD_TESTING=OFF &&
            ${as_user[$i]} cmake --build --preset "$preset" --target hi all &&
            ${as_user[$i]} cpack --config "build/$preset/CPackConfig.cmake" -B "build/$preset/packages") \
            >"$work_dir/build.log" 2>&1; then
            cat "$work_dir/build.log"
            exit 1
        fi
    done
done
echo "built as $(id -un) in ${checkouts[0]} and as uid $(stat -c %u "${checkouts[1]}/build/release/bin/hi") in ${checkouts[1]}"

shipped=(build/release/bin/hi build/windows/bin/hi.exe
         build/release/packages/hi-*-Linux-x86_64.tar.gz build/release/packages/hi_*_amd64.deb
         build/windows/packages/hi-*-win64.zip)
for preset in "${cross_presets[@]}"; do
    shipped+=("build/$preset/bin/hi" "build/$preset/packages/hi-*-Linux-*.tar.gz"
              "build/$preset/packages/hi_*_${preset#linux-}.deb")
done
status=0
for pattern in "${shipped[@]}"; do
    # shellcheck disable=SC2086 # the pattern is for the shell to expand
    first=$(cd "${checkouts[0]}" && ls $pattern)
    if cmp "${checkouts[0]}/$first" "${checkouts[1]}/$first"; then
        echo "identical: $first ($(stat -c %s "${checkouts[0]}/$first") bytes, sha256 $(sha256sum <"${checkouts[0]}/$first" | cut -c1-16))"
    else
        echo "DIFFERENT: $first"
        status=1
    fi
done
exit $status
