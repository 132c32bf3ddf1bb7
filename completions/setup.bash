# bash completion for setup
_setup() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --file|-f|--apply) COMPREPLY=($(compgen -f -- "$cur")); return ;;
  esac
  COMPREPLY=($(compgen -W '--file -f --show --json --get --set --apply --check --help --version' -- "$cur"))
}
complete -F _setup setup
