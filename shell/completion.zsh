#compdef qel
# qel completion for zsh. Install: qel util completion zsh --install
_qel() {
  local -a commands utils
  commands=(
{}
  )
  utils=(
{}
  )
  if (( CURRENT == 2 )); then
    _describe 'command' commands
    return
  fi
  case "$words[2]" in
    util)
      if (( CURRENT == 3 )); then _describe 'utility' utils; else _files; fi ;;
    help) compadd {} ;;
    init) _arguments '--starter[starter]:starter:(minimal kitchen-sink)' '--hints[hints]:hints:(all pro off)' ;;
    build) _arguments '--strict[exit 2 on warnings]' '--drafts[include drafts]' '--bwrap[run in bubblewrap]' ;;
    *) _files ;;
  esac
}
compdef _qel qel
