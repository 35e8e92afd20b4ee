# Bash completion for TrelvaneImageTool: its options, folders after -o, any
# file after --depfile, --files-from, --render and --font, nothing after
# --charset, --text, --at and --max-width (they take characters and numbers),
# and pictures (any file: formats are told by content).

_TrelvaneImageTool()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    # One reply a line: file names may hold spaces.
    local IFS=$'\n'
    COMPREPLY=()

    # "--output-dir=DIR" arrives as three words when '=' breaks words.
    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    elif [[ $cur == = ]]; then
        cur=
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi
    case $prev in
        -o | --output-dir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --depfile | --files-from | --render | --font)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --charset | --text | --at | --max-width)
            return
            ;;
        -j | --jobs)
            COMPREPLY=($(compgen -W "1 2 4 $(nproc 2>/dev/null)" -- "$cur"))
            return
            ;;
    esac

    # Options end at "--", but not where "--" is the value of an option.
    local i=1 word
    while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        case $word in
            -o | --output-dir | --depfile | --files-from | --charset | -j | --jobs | --render | --font | --text | --at | --max-width)
                ((i += 2))
                [[ ${COMP_WORDS[i-1]} == = ]] && ((i += 1))
                continue
                ;;
            --)
                COMPREPLY=($(compgen -f -- "$cur"))
                return
                ;;
        esac
        ((i += 1))
    done

    if [[ $cur == -* ]]; then
        local options='-font -o --output-dir --depfile -j --jobs -q --quiet --files-from --null --view --charset -h --help --version --'
        options+=' --info --json --to-png --render --at --key --font --text --measure --max-width --fixed-pitch'
        COMPREPLY=($(compgen -W "${options// /$'\n'}" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _TrelvaneImageTool TrelvaneImageTool
