# bash completion for torquell, the Torquell command line.      -*- shell-script -*-
#
# The table keys, report titles, fields, filter options, templates and actions come from the
# program on the command line itself (`torquell complete ...`), so they always match the program
# being run; only its commands' grammar is written here.

# The words as the user typed them. Bash also splits COMP_WORDS at "=" and ":", so KEY=TEXT would
# count as three arguments; pieces with no blank between them in the line are joined again.
_torquell_words() {
  local line=$COMP_LINE piece trimmed i
  _torquell_w=()
  _torquell_cword=0
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    piece=${COMP_WORDS[i]}
    trimmed=${line#"${line%%[![:space:]]*}"}
    if ((i > 0)) && [[ $trimmed == "$line" ]]; then
      _torquell_w[-1]+=$piece
    else
      _torquell_w+=("$piece")
    fi
    line=${trimmed#"$piece"}
    ((i == COMP_CWORD)) && _torquell_cword=$((${#_torquell_w[@]} - 1))
  done
}

# A typed word as the program will get it: without its opening quote or backslashes.
_torquell_dequote() {
  local word=$1 out='' c i
  case $word in
  \'*)
    out=${word#\'}
    out=${out%\'}
    ;;
  \"*)
    out=${word#\"}
    out=${out%\"}
    ;;
  *)
    for ((i = 0; i < ${#word}; i++)); do
      c=${word:i:1}
      if [[ $c == \\ ]]; then
        ((i++))
        c=${word:i:1}
      fi
      out+=$c
    done
    ;;
  esac
  _torquell_dq=$out
}

# What the program lists for `complete WHAT [TABLE]`, one word a line; nothing when it refuses.
_torquell_ask() {
  local line
  _torquell_list=()
  while IFS= read -r line; do
    [[ -n $line ]] && _torquell_list+=("$line")
  done < <("$_torquell_prog" "${_torquell_global[@]}" complete "$@" 2>/dev/null)
}

# Offers the words that start with the word being completed.
_torquell_offer() {
  local word quote=''
  for word; do
    [[ $word == "$_torquell_cur"* ]] || continue
    COMPREPLY+=("$word")
    [[ $word == *[[:space:]\'\"\\\$\`\;\&\|\<\>\(\)\*\?\[\]\#\~\!]* ]] && quote=1
  done
  # Readline quotes a chosen word only when told it is a file name.
  [[ -n $quote ]] && compopt -o filenames 2>/dev/null
  return 0
}

# KEY= for each key the program lists, the value left to the user.
_torquell_keys() {
  [[ $_torquell_cur == *=* ]] && return
  _torquell_ask "$@"
  _torquell_offer "${_torquell_list[@]/%/=}"
  compopt -o nospace 2>/dev/null
  return 0
}

_torquell_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$_torquell_cur")
}

_torquell() {
  COMPREPLY=()
  local -a _torquell_w=() _torquell_global=() _torquell_list=() args=()
  local _torquell_cword _torquell_prog _torquell_cur _torquell_dq
  _torquell_words
  local -a words=("${_torquell_w[@]}")
  local cword=$_torquell_cword i command='' ci=0

  _torquell_dequote "${words[0]}"
  _torquell_prog=$_torquell_dq
  [[ $_torquell_prog == \~/* ]] && _torquell_prog=$HOME/${_torquell_prog#\~/}
  _torquell_dequote "${words[cword]}"
  _torquell_cur=$_torquell_dq
  local prev=${words[cword - 1]}

  # Global options come before the command; the data folder goes along to `complete`.
  i=1
  while ((i < cword)); do
    case ${words[i]} in
    --data-dir)
      if ((i + 1 < cword)); then
        _torquell_dequote "${words[i + 1]}"
        _torquell_global=(--data-dir "$_torquell_dq")
      fi
      ((i += 2))
      ;;
    --today | --wait) ((i += 2)) ;;
    -*) ((i++)) ;;
    *)
      command=${words[i]}
      ci=$i
      break
      ;;
    esac
  done

  if [[ -z $command ]]; then
    case $prev in
    --data-dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$_torquell_cur")
      ;;
    --today | --wait) ;;
    *)
      if [[ $_torquell_cur == -* ]]; then
        _torquell_offer --data-dir --today --wait --help --version
      else
        _torquell_ask commands
        _torquell_offer "${_torquell_list[@]}"
      fi
      ;;
    esac
    return 0
  fi

  # The command's own arguments before the cursor, without options and their values.
  local json='' file=''
  for ((i = ci + 1; i < cword; i++)); do
    case ${words[i]} in
    --pdf | --csv)
      file=1
      ((i++))
      ;;
    --search | --filter) ((i++)) ;;
    --json) json=1 ;;
    -*) ;;
    *) args+=("${words[i]}") ;;
    esac
  done
  local n=${#args[@]}
  _torquell_dequote "${args[0]-}"
  local table=$_torquell_dq

  case $prev in
  --pdf | --csv)
    _torquell_files
    return 0
    ;;
  --search) return 0 ;;
  --filter)
    _torquell_ask filters "$table"
    _torquell_offer "${_torquell_list[@]}"
    return 0
    ;;
  esac

  if [[ $_torquell_cur == -* ]]; then
    case $command in
    list) _torquell_offer --search --filter --json --help ;;
    show | dashboard | reminders) _torquell_offer --json --help ;;
    report)
      # --json prints on standard output, so it does not go with a file, nor a file with it.
      if [[ -n $json || -n $file ]]; then
        _torquell_offer --help
      else
        _torquell_offer --pdf --csv --json --help
      fi
      ;;
    print) _torquell_offer --pdf --help ;;
    import) _torquell_offer --dry-run --help ;;
    sync) if [[ ${args[0]:-} == on ]]; then _torquell_offer --new-password --help; else _torquell_offer --help; fi ;;
    *) _torquell_offer --help ;;
    esac
    return 0
  fi

  case $command in
  list | show | add | edit | delete | print | export | action | import)
    if ((n == 0)); then
      _torquell_ask tables
      _torquell_offer "${_torquell_list[@]}"
      return 0
    fi
    ;;
  esac

  case $command in
  add) _torquell_keys fields "$table" ;;
  edit) ((n >= 2)) && _torquell_keys fields "$table" ;;
  settings) _torquell_keys settings ;;
  print)
    if ((n == 2)); then
      _torquell_ask templates "$table"
      _torquell_offer "${_torquell_list[@]}"
    elif ((n == 3)) && [[ -z $file ]]; then
      _torquell_offer --pdf
    fi
    ;;
  action)
    if ((n == 2)); then
      _torquell_ask actions "$table"
      _torquell_offer "${_torquell_list[@]}"
    fi
    ;;
  report)
    if ((n == 0)); then
      # A report is named by its position or its exact title.
      _torquell_ask reports
      local -a numbers=()
      for ((i = 1; i <= ${#_torquell_list[@]}; i++)); do numbers+=("$i"); done
      _torquell_offer "${numbers[@]}" "${_torquell_list[@]}"
    fi
    ;;
  export | import) ((n == 1)) && _torquell_files ;;
  backup | restore) ((n == 0)) && _torquell_files ;;
  sync) ((n == 0)) && _torquell_offer service account on now status off ;;
  trash) ((n == 0)) && _torquell_offer restore empty ;;
  esac
  return 0
}

complete -F _torquell torquell
