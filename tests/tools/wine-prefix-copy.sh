# Sourced by the scripts that run Windows programs inside a network namespace of their own.
# Sockets belong to the wineserver, one per prefix, so such a run needs a prefix whose
# wineserver starts inside the namespace: a copy of the booted unit-test prefix.

# wine_prefix_copy DEST: copies the booted unit-test prefix (booting it first if need be) to DEST.
wine_prefix_copy() {
  local base="${QUORVANE_WINEPREFIX:-/tmp/quorvane-wine-$(id -u)/tests}"
  mkdir -p "$(dirname "$base")"
  QUORVANE_WINEPREFIX="$base" "$(dirname "${BASH_SOURCE[0]}")/../../cmake/wine-run.sh" --boot-only
  # Under the boot lock, so that a prefix being booted is never copied half-made.
  ( flock 9; cp -a "$base" "$1" ) 9>"$base.lock"
}

# wine_prefix_remove DEST: ends the copy's wineserver (reached through its socket file, so
# from any network namespace), then removes the copy and the folder Wine keeps for it in its
# temporary folder (named after the prefix's device and inode, so it is the copy's own while
# the copy exists). Safe to call when nothing was made.
wine_prefix_remove() {
  local prefix=$1
  [ -n "$prefix" ] && [ -d "$prefix" ] || return 0
  # Gone before its folder goes: a server still on its way out would remove the socket of
  # the next copy's server, if that copy is given the freed inode.
  WINEPREFIX="$prefix" timeout 5 wineserver -k >/dev/null 2>&1
  WINEPREFIX="$prefix" timeout 5 wineserver -w >/dev/null 2>&1
  local id
  id=$(printf '%s-%x' "$(stat -c %D "$prefix")" "$(stat -c %i "$prefix")")
  rm -rf "${TMPDIR:-/tmp}"/wine-*/"server-$id" "$prefix" "$prefix.lock"
}
