#!/bin/sh
# Installs a build tree into a scratch prefix and completes vornix-render's and
# vornix-validate's command lines in an interactive bash (bash -i), as a user's
# Tab does: bash-completion finds the installed files by the prefix's data folder
# (XDG_DATA_DIRS), complete -p shows the functions bound to both tools, and the
# functions give options, kernels, groups and file names.
#
# Usage: tests/completion/run.sh BUILD_DIR [WORK_DIR]
set -eu

. "$(dirname "$0")/../scratch_prefix.sh"

step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install (see $work/install.log)"
for tool in vornix-render vornix-validate; do
    [ -f "$prefix/share/bash-completion/completions/$tool" ] ||
        fail "no share/bash-completion/completions/$tool installed"
done

step "complete in bash -i"
mkdir -p "$work/home" "$work/files/sub"
: >"$work/files/points.csv"
: >"$work/files/plugin.so"
# Each probe prints one line: the words it completes to, sorted.
cat >"$work/probe.sh" <<'SHELL'
. /usr/share/bash-completion/bash_completion
probe() {  # probe COMMAND-LINE: the completions of its last word
    local line=$1 function
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    if [ ${#COMPREPLY[@]} -eq 0 ]; then
        echo "(none)"
        return
    fi
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
    echo
}
cd "$WORK/files"
for tool in vornix-render vornix-validate; do
    complete -p "$tool" >/dev/null 2>&1 && echo "bound before loading: $tool"
done
for tool in vornix-render vornix-validate; do
    __load_completion "$tool" || echo "not found: $tool"
    complete -p "$tool"
done
probe 'vornix-render --k'
probe 'vornix-render --kernel '
probe 'vornix-render --kernel b'
probe 'vornix-render --kernel=w'
probe 'vornix-render --points '
probe 'vornix-render -o p'
probe 'vornix-render --library '
probe 'vornix-render --q'
probe 'vornix-render --size '
probe 'vornix-validate --li'
probe 'vornix-validate --groups ta'
probe 'vornix-validate --require exports,re'
probe 'vornix-validate --require a'
probe 'vornix-validate pl'
probe 'vornix-validate --ju'
probe 'vornix-validate --junit p'
probe 'vornix-validate --exclude h'
probe 'vornix-validate --exclude table:'
probe 'vornix-validate --memory-limit '
exit
SHELL
HOME=$work/home XDG_DATA_DIRS=$prefix/share WORK=$work PATH="$prefix/bin:$PATH" \
    bash --norc -i "$work/probe.sh" >"$work/out.txt" 2>"$work/err.txt" </dev/null ||
    { cat "$work/err.txt"; fail "bash -i $work/probe.sh"; }
cat >"$work/expected.txt" <<'TEXT'
complete -F _vornix_render vornix-render
complete -F _vornix_validate vornix-validate
--kernel= 
band whole 
band 
whole 
plugin.so points.csv sub 
plugin.so points.csv 
plugin.so points.csv sub 
--quiet 
(none)
--list-groups 
table 
exports,reflection exports,registration exports,renderers 
all 
plugin.so 
--junit 
plugin.so points.csv 
host-refusals hostile 
(none)
(none)
TEXT
diff -u "$work/expected.txt" "$work/out.txt" || fail "completions (+) differ from the expected (-)"
echo "completion: all checks passed"
