# shellcheck shell=bash
# The Wine session of one test script; sourced, not run.
#
#   wine_session_use <work dir>
#       uses the session named by $CASTOREL_WINE_ENV, or starts a private one in <work dir>/wine
#       for this script alone, and loads its settings (WINEPREFIX, WINELOADER, the COM9 link...).
#       Returns 1 when the private session does not start.
#   wine_session_use --tree <build dir>
#       the session named by $CASTOREL_WINE_ENV, or else the build tree's own one, started when
#       it is not running (and then stopped again by wine_session_end).
#   wine_session_use --own <session dir>
#       a session in <session dir> for this script alone, whatever $CASTOREL_WINE_ENV names; its
#       prefix stays for the next run.
#   wine_session_use --fresh <session dir>
#       the same in a new prefix, which wine_session_end removes (some 700 MB): for the tests that
#       install into it.
#   Each form exports CASTOREL_WINE_ENV for the programs the script starts.
#   wine_session_end
#       stops a session this script started; a shared one is left running. Safe to call twice,
#       and before wine_session_use (call it from the script's EXIT trap).
#   kill_tree <pid>
#       ends a process and everything it started (a program under Wine starts several).

wine_session_private=
wine_session_remove_prefix=
wine_session_tool=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-session

# wine_session_start <session dir>: starts it and names it for the children.
wine_session_start() {
  wine_session_private=$1
  bash "$wine_session_tool" start "$wine_session_private" >/dev/null || return 1
  export CASTOREL_WINE_ENV=$wine_session_private/wine-session.env
}

wine_session_use() {
  local mode=private
  case $1 in
    --tree | --own | --fresh)
      mode=${1#--}
      shift
      ;;
  esac
  case $mode in
    private)
      if [ -z "${CASTOREL_WINE_ENV:-}" ]; then wine_session_start "$1/wine" || return 1; fi
      ;;
    tree)
      if [ -z "${CASTOREL_WINE_ENV:-}" ]; then
        export CASTOREL_WINE_ENV=$1/wine-session.env
        if [ ! -r "$CASTOREL_WINE_ENV" ]; then wine_session_start "$1" || return 1; fi
      fi
      ;;
    own)
      wine_session_start "$1" || return 1
      ;;
    fresh)
      rm -rf "$1/wineprefix"
      wine_session_remove_prefix=1
      wine_session_start "$1" || return 1
      ;;
  esac
  # shellcheck disable=SC1090
  . "$CASTOREL_WINE_ENV"
}

wine_session_end() {
  if [ -n "$wine_session_private" ]; then
    bash "$wine_session_tool" stop "$wine_session_private" >/dev/null 2>&1
    [ -z "$wine_session_remove_prefix" ] || rm -rf "$wine_session_private/wineprefix"
  fi
  wine_session_private=
}

kill_tree() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do kill_tree "$child"; done
  kill -TERM "$1" 2>/dev/null
}
