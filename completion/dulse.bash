# SPDX-License-Identifier: MIT
# dulse.bash - bash completion for dulse: its commands, patch's
# sub-commands, each command's options, the values some options take
# (--format's words, files), and files for operands.
#
# Installed as /usr/share/bash-completion/completions/dulse, which
# bash-completion loads the first time dulse is completed; sourcing it
# by hand works as well. It needs bash alone (no bash-completion helper).
#
# The tables below are dulse's own option rows written out: the suite
# (tests/programs/completion_test) checks that every option of every
# command's --help is here and that dulse takes every option here, so a
# new option cannot be missed. An option that takes a value is listed with
# its '=' and completes as "--format=", with no space after it; the value
# may also be the next word (--format lz77), which completes the same.

# Each command's options, value options ending in '='. "patch create" and
# the like are patch's sub-commands.
declare -gA _dulse_options=(
  [compress]="--format= --vram --best --pad --threads="
  [decompress]="--all-layers"
  [check]="--vram --strict"
  [pack]="--fast"
  [info]="--json"
  [embed]="--asm --c --name= --section="
  [scan]="--format= --min-size= --max-size= --pointed --pointers --no-limit --json --gallery= --palette="
  [pointers]=""
  [extract]="--unaligned --all-layers"
  [insert]="--format= --best --vram --to= --fill= --no-vram --unaligned --pointer= --free --force --dry-run --grow --manifest= --patch= --all-layers --threads="
  [free]="--min= --fill= --no-limit --json"
  [fix]=""
  [pad]="--size= --fill="
  [gfx]="--tiles= --palette= --map= --bpp= --nes --transparent= --banks= --no-flip --no-reduce --screenblocks --affine --tile-base= --sprite= --bitmap"
  [png]="--tiles= --palette= --map= --map-width= --width= --bpp= --nes --screenblocks --affine --tile-base= --sprite= --bitmap="
  [patch create]="--format="
  [patch apply]=""
  [patch info]="--json"
)
# Options every command takes.
_dulse_common_options="--help -h --quiet -q"
_dulse_commands="compress decompress check pack info embed scan pointers extract insert patch free fix pad gfx png"
_dulse_patch_commands="create apply info"
# The stream formats' words (the library's format table), and auto.
_dulse_formats="lz77 rle huff4 huff8 diff8 diff16"

# The words a value of option opt of command cmd completes from; "@file"
# for file names, "@dir" for directories, empty for none.
_dulse_values() {
  local cmd=$1 opt=$2
  case "$cmd:$opt" in
    compress:--format) echo "$_dulse_formats auto" ;;
    scan:--format | insert:--format) echo "$_dulse_formats" ;;
    "patch create:--format") echo "bps ips" ;;
    insert:--to) echo "free" ;;
    *:--bpp) echo "4 8" ;;
    *:--fill) echo "0x00 0xFF" ;;
    scan:--gallery) echo "@dir" ;;
    *:--tiles | *:--palette | *:--map | *:--manifest | insert:--patch) echo "@file" ;;
  esac
}

# Sets COMPREPLY to the words of list (or files, directories) that start
# with cur, each with prefix before it.
_dulse_reply() {
  local list=$1 cur=$2 prefix=$3
  local IFS=$'\n'
  case "$list" in
    @file) COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null ;;
    @dir) COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null ;;
    *)
      IFS=$' \t\n'
      COMPREPLY=($(compgen -P "$prefix" -W "$list" -- "$cur"))
      ;;
  esac
}

_dulse() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  if ((COMP_CWORD == 1)); then
    if [[ $cur == -* ]]; then
      _dulse_reply "--help --version -h -V" "$cur" ""
    else
      _dulse_reply "$_dulse_commands" "$cur" ""
    fi
    return 0
  fi

  local cmd=${COMP_WORDS[1]}
  local first=2
  if [[ $cmd == patch ]]; then
    if ((COMP_CWORD == 2)); then
      _dulse_reply "$_dulse_patch_commands" "$cur" ""
      return 0
    fi
    cmd="patch ${COMP_WORDS[2]}"
    first=3
  fi
  [[ -v "_dulse_options[$cmd]" ]] || return 0
  local options=${_dulse_options[$cmd]}

  # After "--": operands only.
  local k
  for ((k = first; k < COMP_CWORD; k++)); do
    if [[ ${COMP_WORDS[k]} == -- ]]; then
      _dulse_reply @file "$cur" ""
      return 0
    fi
  done

  # A value: "--opt=" split by readline into "--opt" "=" "cur", one word
  # "--opt=cur" where '=' does not break words, or "--opt" "cur".
  local opt="" value="" prefix=""
  if [[ $cur == = ]]; then
    opt=$prev
  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
    opt=${COMP_WORDS[COMP_CWORD - 2]}
    value=$cur
  elif [[ $cur == --*=* ]]; then
    opt=${cur%%=*}
    value=${cur#*=}
    prefix="$opt="
  elif [[ " $options " == *" $prev= "* ]]; then
    opt=$prev
    value=$cur
  fi
  if [[ -n $opt ]]; then
    if [[ " $options " == *" $opt= "* ]]; then
      _dulse_reply "$(_dulse_values "$cmd" "$opt")" "$value" "$prefix"
    fi
    return 0
  fi

  if [[ $cur == -* ]]; then
    _dulse_reply "$options $_dulse_common_options" "$cur" ""
    local reply
    for reply in "${COMPREPLY[@]}"; do
      if [[ $reply == *= ]]; then
        compopt -o nospace 2>/dev/null
        break
      fi
    done
    return 0
  fi
  _dulse_reply @file "$cur" ""
  return 0
}

complete -F _dulse dulse
