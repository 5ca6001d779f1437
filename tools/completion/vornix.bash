# bash completion for vornix-render (and vornix-render-mpi, which takes its options) and
# vornix-validate, installed under each name in
# share/bash-completion/completions/, where bash-completion loads it on first use.
#
# The options, the kernels and the groups are read from the program being completed
# (its --help and --list-groups), so this file lists none of them itself.

_vornix_render() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
    --points | -o | --output | --library)
        _filedir
        return
        ;;
    --kernel)
        # The values of "--kernel=whole|band" in --help.
        local kernels
        kernels=$(LC_ALL=C "$1" --help 2>/dev/null | sed -n 's/^ *--kernel=\([a-z|]*\)$/\1/p')
        COMPREPLY=($(compgen -W "${kernels//|/ }" -- "$cur"))
        return
        ;;
    --size | --random | --seed | --threads | --compression-level | --repeat)
        return  # a number of the user's
        ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    fi
} && complete -F _vornix_render vornix-render vornix-render-mpi

_vornix_validate() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
    -j | --json | --junit)
        _filedir
        return
        ;;
    --exclude)
        # One group; the :REASON after it is the user's own.
        [[ $cur == *:* ]] && return
        COMPREPLY=($(compgen -W "$(LC_ALL=C "$1" --list-groups 2>/dev/null | cut -d' ' -f1)" -- "$cur"))
        return
        ;;
    -g | --groups | -r | --require)
        # A comma-separated list: complete the name after the last comma.
        local groups prefix=
        groups=$(LC_ALL=C "$1" --list-groups 2>/dev/null | cut -d' ' -f1)
        [[ $prev == -r || $prev == --require ]] && groups+=" all"
        [[ $cur == *,* ]] && prefix=${cur%,*},
        COMPREPLY=($(compgen -P "$prefix" -W "$groups" -- "${cur##*,}"))
        compopt -o nospace
        return
        ;;
    -c | --cases | -s | --seed | -t | --timeout | -m | --memory-limit)
        return
        ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir  # the plug-in
} && complete -F _vornix_validate vornix-validate
