#!/usr/bin/env bash
# Completes command lines the way bash does and checks what the completion script offers.
# Usage: completion_test.sh TORQUELL_BINARY COMPLETION_SCRIPT

bin=$1
script=$2
PATH="$(cd "$(dirname "$bin")" && pwd):$PATH"
export QT_QPA_PLATFORM=offscreen
# shellcheck source=/dev/null
source "$script"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/shop-export.csv" "$work/shop-notes.txt"
data="$work/data"
failures=0

# Fills COMP_* as bash does for the cursor at the end of LINE: words split at blanks and also at
# "=" (one of bash's word breaks), the current word empty after a blank.
complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  local split=${1//=/ = }
  read -ra COMP_WORDS <<<"$split"
  if [[ $1 == *' ' ]]; then
    COMP_WORDS+=('')
  fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  # In a subshell that refuses unset variables, as some users' shells do: bash abandons a command
  # that trips over one and carries on with the next, so the end marker shows it ran through.
  local out
  out=$(
    set -u
    _torquell 2>"$work/stderr"
    printf '%s\n' "${COMPREPLY[@]}" END
  )
  mapfile -t COMPREPLY < <(printf '%s' "${out%END}")
  [[ $out == *END ]] || fail "'$1' did not run through"
  [[ ! -s $work/stderr ]] || fail "'$1' wrote to standard error: $(cat "$work/stderr")"
}

fail() {
  echo "FAIL: $1" >&2
  echo "      offered: $(printf '[%s] ' "${COMPREPLY[@]}")" >&2
  failures=$((failures + 1))
}

# LINE, then exactly the words it must offer, in any order.
offers_exactly() {
  local line=$1
  shift
  complete_line "$line"
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
  want=$(printf '%s\n' "$@" | sort)
  [[ $got == "$want" ]] || fail "'$line' should offer exactly: $*"
}

# LINE, then words it must offer among others.
offers_including() {
  local line=$1 word
  shift
  complete_line "$line"
  for word; do
    printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$word" || fail "'$line' should offer $word"
  done
}

offers_nothing() {
  complete_line "$1"
  ((${#COMPREPLY[@]} == 0)) || fail "'$1' should offer nothing"
}

# Commands, and global options before them.
offers_exactly "torquell li" list
offers_exactly "torquell re" reminders report restore
offers_including "torquell " tables list show add edit delete settings sample dashboard report print export action backup restore
offers_nothing "torquell comp"
offers_exactly "torquell --d" --data-dir
offers_exactly "torquell --data-dir $data --today 2025-03-05 sh" show

# Tables come from the program; the data folder on the line is passed along and not created.
offers_exactly "torquell --data-dir $data list " jobs vehicles mechanics parts payments
offers_exactly "torquell show ve" vehicles
offers_nothing "torquell delete mechanics Nadeem " # a RECORD: nothing to guess
[[ ! -e $data ]] || fail "completing must not create the data folder"

# Reports by number or title; a title with blanks is offered whole.
offers_including "torquell report " 1 2 3 4 "Service reminders" "Parts used last 30 days"
offers_exactly "torquell report Serv" "Service reminders"
offers_exactly "torquell report \"Parts" "Parts used last 30 days"
offers_nothing "torquell report 3 "

# Options where they apply; --json and a file exclude each other.
offers_exactly "torquell report 1 --" --pdf --csv --json --help
offers_exactly "torquell report 1 --json --" --help
offers_exactly "torquell list jobs --" --search --filter --json --help
offers_exactly "torquell show jobs JC-0001 --j" --json
offers_exactly "torquell dashboard --" --json --help
offers_exactly "torquell reminders --" --json --help
offers_exactly "torquell print jobs JC-0001 Invoice " --pdf
offers_exactly "torquell list jobs --filter Re" "Ready for pickup"

# Files after FILE arguments.
offers_exactly "torquell report 1 --csv $work/shop-e" "$work/shop-export.csv"
offers_exactly "torquell export jobs $work/shop-" "$work/shop-export.csv" "$work/shop-notes.txt"
offers_exactly "torquell backup $work/shop-n" "$work/shop-notes.txt"

# Templates, actions and KEY= from the program; after KEY=TEXT the count of arguments still holds.
offers_exactly "torquell print jobs JC-0001 " Invoice "Job card"
offers_exactly "torquell action jobs JC-0001 Mark" "Mark ready"
offers_exactly "torquell add vehicles o" owner=
offers_nothing "torquell add vehicles reg=LE"
offers_exactly "torquell add vehicles reg=LEA-1 mo" model=
offers_exactly "torquell edit vehicles LEA-4512 ye" year=
offers_exactly "torquell settings dec" decimals=
offers_exactly "torquell sync " service account on now status off
offers_exactly "torquell sync on --" --new-password --help
offers_exactly "torquell sync now --" --help

if ((failures > 0)); then
  echo "$failures completion checks failed" >&2
  exit 1
fi
echo "completion checks passed"
