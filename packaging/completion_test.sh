#!/bin/bash
# Drives the bash completion of quillon-build as bash would: COMP_WORDS and
# COMP_CWORD set, the function called, COMPREPLY compared.
#   completion_test.sh SOURCE_DIR
set -u
src=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillon-completion-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=/dev/null
source "$src/packaging/completion/quillon-build"
failed=0

# complete WORD... : the completions offered for the last word.
complete_line() {
  COMP_WORDS=("quillon-build" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _quillon_build
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@")
  if [[ $got != "$want" ]]; then
    echo "completion of '$*': expected '$want', got '$got'" >&2
    failed=1
  fi
}

cd "$scratch" || exit 1
mkdir -p src/sub pb/subsystems/gtk2 pb/subsystems/qt prefs/Prefs pb/compilers
touch src/Lib.pb src/Consts.pbi src/notes.txt
printf '[Main]\nLanguage = English\n' > prefs/Prefs/QuillonGUI_Prefs.ini
touch prefs/Prefs/Profile_Work.ini prefs/Prefs/profile_Home.ini prefs/Prefs/Lng_English.ini
printf '[Release]\nLibName = A\n[Debug Build]\n' > prefs/Prefs/QuillonGUI_ProfilesUserLib.ini
printf '[Res]\n' > prefs/Prefs/QuillonGUI_ProfilesResident.ini

expect "--help --version resident userlib" ""
expect "userlib" u
expect "--help --version" --
expect "--threadsafe" userlib src/Lib.pb --thr
# Only what applies to the kind of build.
expect "" userlib src/Lib.pb --outp
expect "--output" resident src/Consts.pbi --outp
expect "" resident src/Consts.pbi --cle
expect "--path-profile --prefs --profile --project-dir --purebasic" userlib src/Lib.pb --p
# SOURCE: PureBasic sources and folders, no other files.
expect "src/Consts.pbi src/Lib.pb src/sub" userlib src/
# Folder options take folders only.
expect "src/sub" userlib src/Lib.pb --project-dir src/
# Profiles from the Prefs/ that --prefs names; build profiles by command.
expect "Home Work" userlib src/Lib.pb --prefs prefs --path-profile ""
expect "Debug Build Release" userlib src/Lib.pb --prefs prefs --profile ""
expect "Res" resident src/Consts.pbi --prefs prefs --profile ""
# Without --prefs: the working folder when its Prefs/ is Quillon's.
(cd prefs && expect "Work" userlib x.pb --path-profile W) || failed=1
# Subsystems of the installation that --purebasic names.
expect "gtk2 qt" userlib src/Lib.pb --purebasic pb --subsystem ""
expect "qt" userlib src/Lib.pb --purebasic pb/ --subsystem q
# ... or of $PUREBASIC_HOME when no pbcompiler is on PATH.
PATH=/usr/bin:/bin PUREBASIC_HOME=$scratch/pb expect "gtk2 qt" userlib src/Lib.pb --subsystem ""
# Free text: nothing offered.
expect "" userlib src/Lib.pb --name ""
expect "" userlib src/Lib.pb --jobs ""
expect "--jobs" userlib src/Lib.pb --j

if ((failed)); then exit 1; fi
echo "completion test: passed"
