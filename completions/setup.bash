# bash completion for setup(1): options, driver and settings files, and the
# setting names after --get and --set (as NAME=).

_setup_settings="
  com-port uart-baud eff-baud com1-base com1-irq com2-base com2-irq com3-base
  com3-irq com4-base com4-irq beep-when-finished use-16550a-fifos
  cts-rts-handshake dcd-monitoring modem-hangup wait-for-key rle-compression
  kill-aborted-files current-date-stamp overwriting-files resuming-transfers
  cds-log-file dsz-log-file colour.screen-header-footer
  colour.screen-background colour.shadow colour.screen-side-borders
  colour.sub-headers colour.status-labels colour.status-information
  colour.progress-block-meter colour.error-messages colour.modem-lights-lit"

_qor_setup() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    -f | --file | --apply)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
  esac
  local i after=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --get | --set) after=${COMP_WORDS[i]} ;;
    esac
  done
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "--file -f --show --json --get --apply --set --check --diff --quiet -q --help -h --version --" -- "$cur")
  elif [[ $after == --get ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$_setup_settings" -- "$cur")
  elif [[ $after == --set && $cur != *=* ]]; then
    compopt -o nospace 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -S = -W "$_setup_settings" -- "$cur")
  fi
}
complete -F _qor_setup setup
