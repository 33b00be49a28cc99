# The Wine session of one test script; sourced, not run.
#
#   wine_session_use <work dir>
#       uses the session named by $CASTOREL_WINE_ENV, or starts a private one in <work dir>/wine
#       for this script alone, and loads its settings (WINEPREFIX, WINELOADER, the COM9 link...).
#       Returns 1 when the private session does not start.
#   wine_session_end
#       stops the private session; a shared one is left running. Safe to call twice, and before
#       wine_session_use (call it from the script's EXIT trap).
#   kill_tree <pid>
#       ends a process and everything it started (a program under Wine starts several).

wine_session_private=
wine_session_tool=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-session

wine_session_use() {
  if [ -z "${CASTOREL_WINE_ENV:-}" ]; then
    wine_session_private=$1/wine
    bash "$wine_session_tool" start "$wine_session_private" >/dev/null || return 1
    export CASTOREL_WINE_ENV=$wine_session_private/wine-session.env
  fi
  . "$CASTOREL_WINE_ENV"
}

wine_session_end() {
  [ -z "$wine_session_private" ] || bash "$wine_session_tool" stop "$wine_session_private" >/dev/null 2>&1
  wine_session_private=
}

kill_tree() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do kill_tree "$child"; done
  kill -TERM "$1" 2>/dev/null
}
