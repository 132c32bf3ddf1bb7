# bash completion for qor-setup(1): options, driver and settings files, the
# setting names after --get and --set (as NAME=), and after NAME= the values
# of the settings that take a fixed few.

_setup_settings="
  com-port uart-baud eff-baud com1-base com1-irq com2-base com2-irq com3-base
  com3-irq com4-base com4-irq beep-when-finished use-16550a-fifos
  cts-rts-handshake dcd-monitoring modem-hangup wait-for-key rle-compression
  kill-aborted-files current-date-stamp overwriting-files resuming-transfers
  cds-log-file dsz-log-file colour.screen-header-footer
  colour.screen-background colour.shadow colour.screen-side-borders
  colour.sub-headers colour.status-labels colour.status-information
  colour.progress-block-meter colour.error-messages colour.modem-lights-lit"

# The values of the setting named $1, if it takes a fixed few, into `values`.
_setup_values() {
  values=()
  case ${1,,} in
    com-port) values=(1 2 3 4) ;;
    uart-baud) values=(current 300 600 1200 2400 4800 7200 9600 14400 19200 38400 57600 115200) ;;
    eff-baud) values=(uart 300 600 1200 2400 4800 7200 9600 14400 19200 38400 57600 115200) ;;
    com1-irq | com2-irq | com3-irq | com4-irq) values=(0 1 2 3 4 5 6 7) ;;
    cts-rts-handshake) values=(none slow disk fast) ;;
    beep-when-finished | use-16550a-fifos | dcd-monitoring | modem-hangup | wait-for-key | \
      rle-compression | kill-aborted-files | current-date-stamp | overwriting-files | \
      resuming-transfers) values=(no yes) ;;
  esac
}

# Completes the value after NAME=; false when the word holds no NAME= yet.
# Bash splits words at '=' unless COMP_WORDBREAKS was changed: the name is
# then a word of its own before the '='.
_setup_complete_value() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} name value prefix=""
  if [[ $cur == = ]]; then
    name=$prev value=""
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    name=${COMP_WORDS[COMP_CWORD-2]} value=$cur
  elif [[ $cur == *=* ]]; then
    name=${cur%%=*} value=${cur#*=} prefix=$name=
  else
    return 1
  fi
  local -a values
  _setup_values "$name"
  mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "${values[*]}" -- "$value")
}

_qor_setup() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    -f | --file | --files-from | --apply)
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
    mapfile -t COMPREPLY < <(compgen -W "--file -f --files-from --show --json --get --apply --set --check --diff --quiet -q --help -h --version --" -- "$cur")
  elif [[ $after == --get ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$_setup_settings" -- "$cur")
  elif [[ $after == --set ]] && ! _setup_complete_value; then
    compopt -o nospace 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -S = -W "$_setup_settings" -- "$cur")
  fi
}
complete -F _qor_setup qor-setup
