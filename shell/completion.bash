# qel completion for bash. Install: qel util completion bash --install
_qel() {
    local cur prev words cword
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=( $(compgen -W "{}" -- "$cur") )
        return
    fi
    case "${COMP_WORDS[1]}" in
        util)
            if [ "$COMP_CWORD" -eq 2 ]; then
                COMPREPLY=( $(compgen -W "{}" -- "$cur") )
            else
                COMPREPLY=( $(compgen -f -- "$cur") )
            fi ;;
        help)
            COMPREPLY=( $(compgen -W "{}" -- "$cur") ) ;;
        init)
            case "$prev" in
                --starter) COMPREPLY=( $(compgen -W "minimal kitchen-sink" -- "$cur") ) ;;
                --hints) COMPREPLY=( $(compgen -W "all pro off" -- "$cur") ) ;;
                *) COMPREPLY=( $(compgen -W "--starter --hints" -- "$cur") ) ;;
            esac ;;
        build) COMPREPLY=( $(compgen -W "--strict --drafts --bwrap" -- "$cur") ) ;;
        *) COMPREPLY=( $(compgen -f -- "$cur") ) ;;
    esac
}
complete -o filenames -F _qel qel
