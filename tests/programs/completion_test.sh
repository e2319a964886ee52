#!/bin/bash
# SPDX-License-Identifier: MIT
# completion_test.sh - dulse's bash completion (completion/dulse.bash):
# what it registers, what it completes, and that its tables are dulse's.
#
#   bash completion_test.sh COMPLETION_FILE DULSE
#
# Completions are asked for as readline asks: COMP_WORDS split with bash's
# default COMP_WORDBREAKS (so "--format=" is three words), COMP_CWORD the
# word under the cursor, then _dulse, then COMPREPLY compared whole.
# The tables are checked against the built dulse both ways: every command
# of `dulse --help` and every option of each `dulse COMMAND --help` is
# offered, and dulse takes every option offered (flags bare, value options
# with '='), so that neither can change without the other. Scratch files
# live in a directory of its own, removed at the end.
set -u
completion=$1
dulse=$2
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=/dev/null
source "$completion"

# --- What sourcing it registers ---
registered=$(complete -p dulse 2>&1)
[[ $registered == "complete -F _dulse dulse" ]] || fail "complete -p dulse: $registered"

# --- Completions: words typed (the last one is under the cursor) ---
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _dulse dulse "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local IFS=' '
  echo "${COMPREPLY[*]}"
}

expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  [[ $got == "$want" ]] || fail "dulse ${*:2}<TAB>: got '$got', want '$want'"
}

expect "compress check" dulse c
expect "pack pointers patch pad png" dulse p
expect "--help --version -h -V" dulse -
expect "create apply info" dulse patch ""
expect "info insert" dulse i
expect "--format= --vram --best --pad --threads= --help -h --quiet -q" dulse compress -
expect "--best" dulse compress --b
expect "--pointed --pointers --palette=" dulse scan --p
expect "lz77 rle huff4 huff8 diff8 diff16 auto" dulse compress --format = ""
expect "huff4 huff8" dulse compress --format = h
expect "lz77 rle huff4 huff8 diff8 diff16" dulse scan --format = ""
expect "diff8 diff16" dulse insert --format = d
expect "huff4 huff8" dulse insert --format h
expect "free" dulse insert --to = f
expect "4 8" dulse gfx --bpp = ""
expect "bps ips" dulse patch create --format = ""
expect "--json --help -h --quiet -q" dulse patch info -
expect "--help -h --quiet -q" dulse pointers -
expect "--json" dulse info --j
expect "" dulse compress --vram x
expect "" dulse unknown -
# Where '=' does not break words, the value comes with its option.
COMP_WORDBREAKS=${COMP_WORDBREAKS//=/} expect "--format=rle" dulse compress --format=r

# Files: operands, after "--", and option values that name files.
mkdir -p "$scratch/dir"
touch "$scratch/rom.gba" "$scratch/font.png"
expect "$scratch/rom.gba" dulse scan "$scratch/r"
expect "$scratch/font.png" dulse gfx --tiles = "$scratch/f"
expect "$scratch/dir" dulse scan --gallery = "$scratch/"
expect "$scratch/rom.gba" dulse check -- "$scratch/r"
expect "--vram" dulse check "$scratch/rom.gba" --v

# --- The tables are dulse's ---
mapfile -t help_commands < <("$dulse" --help | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p' | sort -u)
((${#help_commands[@]} >= 10)) || fail "dulse --help lists only ${#help_commands[@]} commands"
for command in "${help_commands[@]}"; do
  [[ " $_dulse_commands " == *" $command "* ]] || fail "dulse --help's command $command is not completed"
done

# The option words of a help text: those of its Usage line, and the first
# of each line that starts with one (the option list), names alone.
help_options() {
  "$dulse" "$@" --help | awk '
    /^Usage:/ { for (i = 1; i <= NF; i++) if (match($i, /--[a-z][a-z0-9-]*/)) print substr($i, RSTART, RLENGTH); next }
    /^ +-/ { if (match($0, /--[a-z][a-z0-9-]*/)) print substr($0, RSTART, RLENGTH) }' | sort -u
}

# Each command line the completion has options for: a command, or patch and
# a sub-command.
checked=0
for key in "${!_dulse_options[@]}"; do
  read -r -a words <<< "$key"
  if ! "$dulse" "${words[@]}" --help > /dev/null 2>&1; then
    # patch is completed before the dulse built here has it; any other
    # command must be dulse's.
    if [[ ${words[0]} == patch ]] && ! "$dulse" --help | grep -q '^  patch '; then
      continue
    fi
    fail "completed command '$key' is not dulse's"
    continue
  fi
  checked=$((checked + 1))
  offered=" ${_dulse_options[$key]} $_dulse_common_options "
  for option in $(help_options "${words[@]}"); do
    [[ $offered == *" $option "* || $offered == *" $option= "* ]] ||
      fail "dulse $key --help names $option, which is not completed"
  done
  for option in ${_dulse_options[$key]}; do
    if [[ $option == *= ]]; then
      out=$("$dulse" "${words[@]}" "$option" 2>&1)
      [[ $out != *"unknown option"* ]] || fail "dulse $key does not take $option: $out"
    else
      out=$("$dulse" "${words[@]}" "$option" 2>&1)
      [[ $out != *"unknown option"* ]] || fail "dulse $key does not take $option: $out"
      # A flag, not a value option: its '=' form is refused.
      out=$("$dulse" "${words[@]}" "$option=1" 2>&1)
      [[ $out == *"unknown option"* || $out == *"takes no value"* ]] ||
        fail "dulse $key takes $option=1, a value option the completion lists without '='"
    fi
  done
done
((checked >= ${#help_commands[@]})) || fail "only $checked of the completion's commands checked"

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "completion: ok"
