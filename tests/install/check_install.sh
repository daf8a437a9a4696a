#!/usr/bin/env bash
# Checks of the installed tree, one part per call (see CMakeLists.txt beside this file):
#   check_install.sh tree|desktop_entry|metainfo|man_pages|bash_completion|zsh_completion|documented_options
# Environment: DESTDIR, BUILD_DIR, APP_ID, VERSION, ZSH_DIR (relative to the prefix).
set -euo pipefail
export LC_ALL=C.UTF-8

root=$DESTDIR/usr
share=$root/share
desktop=$share/applications/$APP_ID.desktop
metainfo=$share/metainfo/$APP_ID.metainfo.xml
bash_completion=$share/bash-completion/completions/tavrick
zsh_completion=$root/$ZSH_DIR/_tavrick
icon_sizes=(16 24 32 48 64 128 256 512)
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Every file the install puts down, and nothing else.
check_tree() {
  rm -rf "$DESTDIR"
  DESTDIR=$DESTDIR cmake --install "$BUILD_DIR" --prefix /usr >/dev/null
  local expected=(
    usr/bin/tavrick
    usr/bin/tavrick-gui
    usr/libexec/tavrick/tavrick-git-hook
    usr/libexec/tavrick/tavrick-recap
    "usr/share/applications/$APP_ID.desktop"
    "usr/share/metainfo/$APP_ID.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg"
    usr/share/man/man1/tavrick.1.gz
    usr/share/man/man1/tavrick-gui.1.gz
    usr/share/bash-completion/completions/tavrick
    "usr/$ZSH_DIR/_tavrick"
    usr/share/doc/tavrick/copyright
    usr/share/doc/tavrick/changelog.gz
  )
  local size
  for size in "${icon_sizes[@]}"; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png")
  done
  local diff
  if ! diff=$(diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$DESTDIR" && find . -type f -printf '%P\n' | sort)); then
    fail "installed files differ from the expected list (< missing, > unexpected):"$'\n'"$diff"
  fi
  [ -x "$root/bin/tavrick" ] && [ -x "$root/bin/tavrick-gui" ] || fail "the programs are not executable"
  # The installed recorder finds its hook launcher and writes it into the hooks it installs.
  local repo
  repo=$(mktemp -d)
  git init -q "$repo"
  HOME=$repo XDG_STATE_HOME=$repo/state "$root/bin/tavrick" -db "$repo/j.db" git install --repo "$repo" >/dev/null ||
    fail "tavrick git install failed in the installed tree"
  grep -qF "'$root/libexec/tavrick/tavrick-git-hook' '$root/bin/tavrick'" "$repo/.git/hooks/post-commit" ||
    fail "the installed hook does not run the launcher: $(cat "$repo/.git/hooks/post-commit")"
  rm -rf "$repo"
  # Each PNG is as large as its folder says: width and height are the big-endian words at 16 and 20.
  for size in "${icon_sizes[@]}"; do
    local png=$share/icons/hicolor/${size}x${size}/apps/$APP_ID.png dims
    [ -f "$png" ] || continue
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
  done
}

check_desktop_entry() {
  local out
  # Hints and warnings count too: validation passes when it says nothing.
  if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
    fail "desktop-file-validate: $out"
  fi
  local exec icon
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$root/bin/$exec" ] || fail "Exec=$exec is not an installed program"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon has no installed icon"
  local key lang
  for key in Name GenericName Comment Keywords; do
    grep -q "^$key=" "$desktop" || fail "no $key"
    for lang in zh_CN zh_TW; do
      grep -q "^$key\[$lang\]=" "$desktop" || fail "no $key[$lang]"
    done
  done
}

check_metainfo() {
  local out
  out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
  # The tree as a whole: the metainfo's desktop entry and icon are where it says.
  out=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli validate-tree: $out"
  grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $APP_ID.desktop"
  grep -q '<screenshot type="default">' "$metainfo" || fail "no default screenshot"
  # The newest release (the first listed) is this version, so a version bump needs its notes.
  local newest
  newest=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
  [ "$newest" = "$VERSION" ] || fail "newest release in the metainfo is '$newest', the project is $VERSION"
  newest=$(zcat "$share/doc/tavrick/changelog.gz" | head -1)
  [ "$newest" = "tavrick ($VERSION) stable; urgency=medium" ] || fail "changelog starts with: $newest"
}

# Rendered as lintian renders them: any groff warning fails.
render_man() {
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>"$2" >/dev/null
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$1" 2>/dev/null | col -b
}

check_man_pages() {
  local page text warnings
  warnings=$(mktemp)
  for page in tavrick tavrick-gui; do
    text=$(render_man "$share/man/man1/$page.1.gz" "$warnings") || fail "man -l $page.1.gz failed"
    [ -s "$warnings" ] && fail "$page(1) renders with warnings: $(cat "$warnings")"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"; do
      grep -q "^$section\$" <<<"$text" || fail "$page(1) has no $section section"
    done
    grep -q "Tavrick $VERSION" <<<"$text" || fail "$page(1) does not name version $VERSION"
  done
  rm -f "$warnings"
}

# Completes each LINE of standard input (the cursor at its end) through the installed script, as
# bash would call it: the words split at blanks and at "=" and ":" (COMP_WORDBREAKS). Prints one
# line of replies, sorted, per line of input.
complete_lines() {
  bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    while IFS= read -r line; do
      (
        COMP_LINE=$line
        COMP_POINT=${#line}
        COMP_WORDS=()
        for w in $line; do
          while IFS= read -r piece; do COMP_WORDS+=("$piece"); done < <(grep -oE "[=:]+|[^=:]+" <<<"$w")
        done
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _tavrick tavrick "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " " | sed "s/ *$//"
        echo
      )
    done
  ' complete "$bash_completion"
}

check_bash_completion() {
  [ "$(bash --norc --noprofile -c 'source /usr/share/bash-completion/bash_completion; source "$1"; complete -p tavrick' _ "$bash_completion")" = \
    "complete -F _tavrick tavrick" ] || fail "the bash completion does not register _tavrick for tavrick"
  local scratch
  scratch=$(mktemp -d)
  mkdir "$scratch/src"
  touch "$scratch/journal.db" "$scratch/sum.txt"
  # line (cursor at the end) | expected replies, sorted
  local cases=(
    "tavrick a|add"
    "tavrick |add backup export git help list recap"
    "tavrick -|--help --version -db"
    "tavrick --version a|add"
    "tavrick -db /tmp/x.db l|list"
    "tavrick --db=/tmp/x.db li|list"
    "tavrick help |add backup export git list recap"
    "tavrick help add |"
    "tavrick add --k|--key --kind"
    "tavrick add --kind r|release"
    "tavrick add --kind=mi|migration milestone"
    "tavrick add -kind de|decision deployment"
    "tavrick add --details --kind |"
    "tavrick add Shipped it --ta|--tag"
    "tavrick add -- --k|"
    "tavrick add --at 2025-03-04T10:15:00Z --ti|--timezone"
    "tavrick add --timezone Europe/Berl|Europe/Berlin"
    "tavrick add --project s|src"
    "tavrick list -db jour|journal.db"
    "tavrick list --|--help --json --kind --limit --query --since --tag --until"
    "tavrick list --json --li|--limit"
    "tavrick list --limit --json|"
    "tavrick frobnicate --|"
    "tavrick git |import install status uninstall"
    "tavrick -db /tmp/x.db git in|install"
    "tavrick git import --|--all-branches --help --repo --since --until"
    "tavrick git import --since 2025-01-01 --a|--all-branches"
    "tavrick git import --repo s|src"
    "tavrick git install --|--help --repo"
    "tavrick git status --repo=s|src"
    "tavrick git frobnicate --|"
    "tavrick recap --w|--week --week-start"
    "tavrick recap --language z|zh-Hans zh-Hant"
    "tavrick recap --week --out|--outline"
    "tavrick recap --exclude --save|"
    "tavrick -db /tmp/x.db backup jour|journal.db"
    "tavrick export --|--help"
  )
  local results
  mapfile -t results < <(cd "$scratch" && printf '%s\n' "${cases[@]%%|*}" | complete_lines)
  local i line want
  for i in "${!cases[@]}"; do
    line=${cases[i]%%|*}
    want=${cases[i]#*|}
    [ "${results[i]-}" = "$want" ] || fail "bash completion of '$line': got '${results[i]-}', want '$want'"
  done
  rm -rf "$scratch"
}

check_zsh_completion() {
  zsh -n "$zsh_completion" || fail "_tavrick has syntax errors"
  # compinit finds the function in the installed folder and binds it to tavrick.
  local bound
  bound=$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -D; print -r -- $_comps[tavrick]' _ "$(dirname "$zsh_completion")")
  [ "$bound" = "_tavrick" ] || fail "compinit binds tavrick to '$bound'"
}

# Every option that the programs' --help texts name is in the manual page and in both completions.
check_documented_options() {
  local help man_text options option
  help=$("$root/bin/tavrick" --help; "$root/bin/tavrick" add --help; "$root/bin/tavrick" list --help; "$root/bin/tavrick" git --help
    "$root/bin/tavrick" recap --help; "$root/bin/tavrick" backup --help; "$root/bin/tavrick" export --help)
  options=$(grep -oE '^ +-[-a-z]+(, --[a-z]+)?' <<<"$help" | grep -oE -- '-{1,2}[a-z][-a-z]*' | sort -u)
  [ "$(wc -l <<<"$options")" -ge 15 ] || fail "read too few options from --help: $options"
  man_text=$(LC_ALL=C.UTF-8 man -l "$share/man/man1/tavrick.1.gz" 2>/dev/null | col -b)
  for option in $options; do
    # Described: the tag of an option paragraph ("  --kind kind", "  -h, --help").
    grep -qE -- "^ +(-[a-z]+, )?$option( |,|\$)" <<<"$man_text" || fail "tavrick(1) does not describe $option"
    [ "$option" = -h ] && continue  # the completions offer --help
    grep -qE -- "(^|[ '{,\"])$option([ =,'\"]|\$)" "$bash_completion" || fail "the bash completion lacks $option"
    grep -qE -- "(^|[ '{,\")])$option([ =,'\"\[]|\$)" "$zsh_completion" || fail "the zsh completion lacks $option"
  done
  local gui_text
  gui_text=$(LC_ALL=C.UTF-8 man -l "$share/man/man1/tavrick-gui.1.gz" 2>/dev/null | col -b)
  for option in $("$root/bin/tavrick-gui" --help 2>&1 | grep -oE '^ +-[a-z]+'); do
    grep -qE -- "^ +(-[a-z]+, )?$option( |,|\$)" <<<"$gui_text" || fail "tavrick-gui(1) does not describe $option"
  done
}

"check_$1"
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install $1: ok"
