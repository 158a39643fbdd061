#!/bin/sh
# Device-side helper of the workbench's deployment: checks the place where run-times live, creates it, installs a
# run-time from a tarball and switches the active one. It answers through its exit status (a sum of the bits
# below), through progress lines "@step@ details" and through ordinary lines that the workbench logs.
#
#   runtime.sh [-s] [-r ROOT] [-R LINK] [--] ACTION [ARGUMENTS...]
#
# The checks never fail on what they find: they add up their bits. Every other failure prints one line and
# ends with ERROR.

OK=0
DOES_NOT_EXIST=1
REQUIRES_ROOT=2
LITTLE_SPACE=4
# INVALID_PATH=8 is understood by the workbench but never returned here.
NO_LINK=16
NOT_LINK=32
ERROR=192

# 1 GiB in 1-KiB blocks: what a run-time needs at the least.
RUNTIME_BLOCKS=1048576

say() {
    printf '%s\n' "$*"
}

# The actions are functions so that the script's own steps do not depend on how it was started (through sh or
# as an executable); the variables are still exported for the re-run under sudo and for any child.

action_is_existing() {
    [ $# -eq 1 ] || return $ERROR
    [ -e "$1" ] || return $DOES_NOT_EXIST
    return $OK
}

action_find_parent() {
    if [ $# -ne 1 ]; then
        say ""
        return $ERROR
    fi
    parent=$1
    while :; do
        next=$(dirname -- "$parent")
        # dirname stops changing at "/" or "."; both normally exist, but a vanished working folder must not
        # turn this into an endless loop.
        if [ "$next" = "$parent" ]; then
            parent=$next
            [ -e "$parent" ] || parent=""
            break
        fi
        parent=$next
        [ -e "$parent" ] && break
    done
    if [ -z "$parent" ] || [ ! -d "$parent" ]; then
        say ""
        return $ERROR
    fi
    say "$parent"
    return $OK
}

# Whether the name is one of the user's groups, as a whole word.
in_own_groups() {
    case " $(id -Gn) " in
    *" $1 "*) return 0 ;;
    esac
    return 1
}

action_is_writable() {
    if [ $# -ne 1 ]; then
        say ""
        return $ERROR
    fi
    target=$1
    if [ ! -e "$target" ]; then
        target=$(action_find_parent "$target" | tail -n 1)
    fi
    if [ -z "$target" ] || [ "$target" = "." ]; then
        say ""
        return $ERROR
    fi
    if ! facts=$(stat -L -c '%a %U %G' -- "$target" 2>/dev/null); then
        say ""
        return $ERROR
    fi
    mode=${facts%% *}
    rest=${facts#* }
    owner=${rest%% *}
    group=${rest#* }
    writable=0
    if [ "$(id -u)" -eq 0 ]; then
        writable=1
    elif [ "$owner" = "$(id -un)" ] && [ $((0$mode & 0200)) -ne 0 ]; then
        writable=1
    elif [ $((0$mode & 0020)) -ne 0 ] && in_own_groups "$group"; then
        writable=1
    elif [ $((0$mode & 0002)) -ne 0 ]; then
        writable=1
    fi
    say "$target"
    [ "$writable" -eq 1 ] && return $OK
    return $REQUIRES_ROOT
}

action_check() {
    if [ $# -ne 2 ]; then
        say "\"check\" requires 2 arguments"
        return $ERROR
    fi
    say "@Checking path@"
    action_is_existing "$1"
    status=$?
    [ $status -eq $ERROR ] && return $ERROR
    sum=$status

    say "@Checking permissions@"
    judged=$(action_is_writable "$1")
    status=$?
    [ $status -eq $ERROR ] && return $ERROR
    sum=$((sum + status))

    say "@Checking disk space@ on disk of \"$judged\""
    free=$(df -Pk -- "$judged" 2>/dev/null | tail -n 1 | sed 's/^.*[[:space:]]\([0-9][0-9]*\)[[:space:]][[:space:]]*[0-9][0-9]*%.*$/\1/')
    case $free in
    '' | *[!0-9]*)
        say "Failed to read the free space on the disk of \"$judged\""
        return $ERROR
        ;;
    esac
    [ "$free" -le "$2" ] && sum=$((sum + LITTLE_SPACE))
    return $sum
}

action_check_runtime() {
    if [ $# -ne 0 ]; then
        say "\"check-runtime\" requires 0 arguments"
        return $ERROR
    fi
    action_check "$RUNTIME_ROOT" "$RUNTIME_BLOCKS"
    total=$?
    [ $total -eq $ERROR ] && return $ERROR

    say "@Checking file status@ of \"$RUNTIME_LINK\""
    if [ ! -e "$RUNTIME_LINK" ]; then
        total=$((total + NO_LINK))
    elif [ ! -L "$RUNTIME_LINK" ] || [ ! -d "$RUNTIME_LINK" ]; then
        total=$((total + NOT_LINK))
    fi
    return $total
}

action_solve_doesnotexist() {
    if [ $# -ne 1 ]; then
        say "\"solve-doesnotexist\" requires 1 argument"
        return $ERROR
    fi
    say "@Creating directory@ \"$1\""
    if ! mkdir -p -- "$1"; then
        say "Failed to create directory \"$1\""
        return $ERROR
    fi
    return $OK
}

action_runtime_link() {
    if [ $# -ne 1 ]; then
        say "\"runtime-link\" requires 1 argument"
        return $ERROR
    fi
    say "@Linking@ \"$RUNTIME_LINK\" to \"$1\""
    # Only a link is ever replaced: ln would put the new link inside a real folder of that name, or delete a
    # plain file that may be someone's work.
    if [ -e "$RUNTIME_LINK" ] && [ ! -L "$RUNTIME_LINK" ]; then
        say "Failed to create symlink \"$RUNTIME_LINK\""
        return $ERROR
    fi
    if ! ln -sfn -- "$1" "$RUNTIME_LINK"; then
        say "Failed to create symlink \"$RUNTIME_LINK\""
        return $ERROR
    fi
    return $OK
}

action_solve_notlink() {
    if [ $# -ne 1 ]; then
        say "\"solve-notlink\" requires 1 argument"
        return $ERROR
    fi
    moved="$RUNTIME_ROOT/$1"
    say "@Moving@ \"$RUNTIME_LINK\" to \"$moved\""
    # The name comes from an input field and this may run as root: it must name an entry of the root, and an
    # existing entry must not swallow the folder (mv would move it inside).
    case $1 in
    '' | . | .. | */*)
        say "Failed to move \"$RUNTIME_LINK\" to \"$moved\""
        return $ERROR
        ;;
    esac
    if [ -e "$moved" ] || [ -L "$moved" ] || ! mv -- "$RUNTIME_LINK" "$moved"; then
        say "Failed to move \"$RUNTIME_LINK\" to \"$moved\""
        return $ERROR
    fi
    action_runtime_link "$moved"
}

action_runtime_install() {
    if [ $# -ne 1 ]; then
        say "\"runtime-install\" requires 1 argument"
        return $ERROR
    fi
    say "Installing Vantelor Vexa runtime from \"$1\" to \"$RUNTIME_ROOT\""
    # The tarball waits in a shared temporary folder and may be unpacked as root: take only a plain file that
    # belongs to the user who asked (or to root), never a link someone else left there.
    caller=${SUDO_UID:-$(id -u)}
    tarball_owner=$(stat -c '%u' -- "$1" 2>/dev/null)
    if [ -L "$1" ] || [ ! -f "$1" ] || { [ "$tarball_owner" != "$caller" ] && [ "$tarball_owner" != 0 ]; }; then
        say "Refusing tarball \"$1\": not a plain file of the calling user"
        return $ERROR
    fi
    say "@Extracting tarball@ \"$1\""
    # Named by its suffix: not every tar on a device recognises compression by itself.
    case $1 in
    *.tar.gz | *.tgz) unpack=-xvzf ;;
    *.tar.bz2 | *.tbz2) unpack=-xvjf ;;
    *.tar.xz | *.txz) unpack=-xvJf ;;
    *) unpack=-xvf ;;
    esac
    if ! members=$(tar "$unpack" "$1" -C "$RUNTIME_ROOT"); then
        say "Failed to extract tarball \"$1\""
        return $ERROR
    fi
    # The archive's top folder: the first member without a leading "./" and without what follows the first "/".
    top=$(say "$members" | head -n 1 | sed -e 's|^\(\./\)*||' -e 's|/.*$||')
    case $top in
    '' | . | ..)
        say "Failed to find the runtime folder in tarball \"$1\""
        return $ERROR
        ;;
    esac
    action_runtime_link "$RUNTIME_ROOT/$top" || return $ERROR
    say "Installed Vantelor Vexa runtime \"$1\""
    return $OK
}

if [ $# -eq 0 ]; then
    say "At least one argument is required"
    exit $ERROR
fi

if [ "$1" = "-s" ]; then
    shift
    say "Running script as root"
    # sudo reads the password that the workbench writes to standard input and shows no prompt of its own.
    sudo -S -p '' -- "$0" "$@"
    exit $?
fi

script_folder=$(dirname -- "$0")
RUNTIME_ROOT=${RUNTIME_ROOT:-$script_folder}
while [ $# -gt 0 ]; do
    case $1 in
    -r | -R)
        if [ $# -lt 2 ]; then
            say "Option \"$1\" requires a value"
            exit $ERROR
        fi
        if [ "$1" = "-r" ]; then
            RUNTIME_ROOT=$2
        else
            RUNTIME_LINK=$2
        fi
        shift 2
        ;;
    --)
        shift
        break
        ;;
    *)
        break
        ;;
    esac
done
RUNTIME_LINK=${RUNTIME_LINK:-$RUNTIME_ROOT/lib}
export RUNTIME_ROOT RUNTIME_LINK

if [ $# -eq 0 ]; then
    say "An action is required"
    exit $ERROR
fi

action=$1
shift
case $action in
check-runtime) action_check_runtime "$@" ;;
solve-doesnotexist) action_solve_doesnotexist "$@" ;;
solve-notlink) action_solve_notlink "$@" ;;
runtime-install) action_runtime_install "$@" ;;
runtime-link) action_runtime_link "$@" ;;
check) action_check "$@" ;;
is-existing) action_is_existing "$@" ;;
is-writable) action_is_writable "$@" ;;
find-parent) action_find_parent "$@" ;;
*)
    say "Unknown action \"$action\""
    exit $ERROR
    ;;
esac
exit $?
