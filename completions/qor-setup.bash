# bash completion for qor-setup(1): options, driver and settings files, the
# setting names after --get and --set (as NAME=), after NAME= the values
# of the settings that take a fixed few, and after --file IMAGE:: the DOS
# paths of the driver files in the disk image.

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

# The word being completed whole. Bash splits words at ':' unless
# COMP_WORDBREAKS was changed, so that IMAGE::C:/COMM arrives as the words
# IMAGE, ::, C, : and /COMM; they are joined again into `word`, and `first`
# is the index of the first of them.
_setup_joined_word() {
  first=$COMP_CWORD word=${COMP_WORDS[COMP_CWORD]}
  while ((first > 1)) && [[ $word == :* || ${COMP_WORDS[first-1]} == *: ]]; do
    ((first--))
    word=${COMP_WORDS[first]}$word
  done
}

# A word as the shell passes it on, for the usual forms: after an opening
# quote (the closing one is not typed yet), or with backslashes before
# blanks and other special characters.
_setup_unquoted() {
  local word=$1 plain=""
  case $word in
    \'* | \"*) plain=${word:1} ;;
    *)
      while [[ $word == *\\* ]]; do
        plain+=${word%%\\*}
        word=${word#*\\}
        plain+=${word:0:1}
        word=${word:1}
      done
      plain+=$word
      ;;
  esac
  printf '%s' "$plain"
}

# After --file IMAGE:: the 8.3 paths of the driver files that --list finds
# in the image, written with forward slashes, which need no quoting; the
# part typed after the '::' is matched in any case and with either slash.
# False when the word is not an IMAGE::PATH after --file.
_setup_complete_image_path() {
  local program=$1 first word
  _setup_joined_word
  [[ $word == *::* ]] || return 1
  local option=${COMP_WORDS[first-1]}
  [[ $option == = ]] && option=${COMP_WORDS[first-2]}
  [[ $option == -f || $option == --file ]] || return 1
  local image=${word%::*} typed=${word##*::} line dos
  local path
  path=$(_setup_unquoted "$image")
  [[ $path == "~/"* ]] && path=$HOME/${path#"~/"}
  typed=${typed//\\//}
  COMPREPLY=()
  while IFS= read -r line; do
    dos=${line%% (*}
    dos=${dos//\\//}
    [[ ${dos^^} == "${typed^^}"* ]] || continue
    # Each reply takes the place of what bash completes: the text after the
    # opening quote of a quoted word, else after the last ':' where ':'
    # splits words, else the whole word.
    if [[ $word == [\'\"]* ]]; then
      COMPREPLY+=("${image:1}::$dos")
    elif [[ $COMP_WORDBREAKS == *:* ]]; then
      [[ $typed == *:* ]] && dos=${dos#*:}
      COMPREPLY+=("$dos")
    else
      COMPREPLY+=("$image::$dos")
    fi
  done < <(command "$program" --file "$path" --list 2>/dev/null)
  return 0
}

_qor_setup() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  _setup_complete_image_path "$1" && return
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
    mapfile -t COMPREPLY < <(compgen -W "--file -f --files-from --show --json --get --apply --set --check --diff --quiet -q --terminal-colours --list --help -h --version --" -- "$cur")
  elif [[ $after == --get ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$_setup_settings" -- "$cur")
  elif [[ $after == --set ]] && ! _setup_complete_value; then
    compopt -o nospace 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -S = -W "$_setup_settings" -- "$cur")
  fi
}
complete -F _qor_setup qor-setup
