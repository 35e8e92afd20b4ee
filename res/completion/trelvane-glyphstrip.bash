# Bash completion for trelvane-glyphstrip: its options, files after --font
# (FreeType reads many formats, whatever their names) and --output, nothing
# after options that take a number, a colour or characters.

_trelvane_glyphstrip()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    # One reply a line: file names may hold spaces.
    local IFS=$'\n'
    COMPREPLY=()

    # "--font=FILE" arrives as three words when '=' breaks words.
    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    elif [[ $cur == = ]]; then
        cur=
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi
    case $prev in
        -f | --font | -o | --output)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        -s | --size | -c | --charset | --ink | --background)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options='-f --font -s --size -c --charset -o --output --ink --background --mono --print-widths -h --help --version'
        COMPREPLY=($(compgen -W "${options// /$'\n'}" -- "$cur"))
    fi
}
complete -o filenames -o bashdefault -F _trelvane_glyphstrip trelvane-glyphstrip
