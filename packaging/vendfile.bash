# bash completion for vendfile: its commands, each command's options, and the files each
# takes (data files .DAT, in any case; CSV rows for import).
_vendfile() {
  local cur prev words cword
  _init_completion || return
  local commands="check dump rebuild import export"
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case "${words[i]}" in
      check|dump|rebuild|import|export) command=${words[i]}; break ;;
    esac
  done
  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$commands --help" -- "$cur"))
    return
  fi
  if [[ $cur == -* ]]; then
    case $command in
      dump) COMPREPLY=($(compgen -W "--json --csv --owner-password-stdin --help" -- "$cur")) ;;
      export) COMPREPLY=($(compgen -W "--owner-password-stdin --help" -- "$cur")) ;;
      *) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
    esac
    return
  fi
  # The positionals after the command: the data file, then (import) the rows.
  local given=0
  for ((i = i + 1; i < cword; i++)); do
    [[ ${words[i]} != -* ]] && given=$((given + 1))
  done
  if [[ $command == import && $given -ge 1 ]]; then
    _filedir '@(csv|CSV)'
  elif [[ $given -eq 0 ]]; then
    _filedir '@(dat|DAT|Dat)'
  fi
}
complete -F _vendfile vendfile
