#!/usr/bin/env bash
# check-asio-threading.sh BUILD_DIR: fails when the objects of a build hold Asio's threading
# classes of both back-ends (POSIX and Windows threads). Two definitions of one class in one
# program are undefined behaviour, and mingw's posix toolchain makes them easy to come by
# (cmake/asio_windows_threads.hpp says how). Asio's thread, mutex, event, thread-local and
# global classes come in one family per back-end; every object that names one is listed.
set -euo pipefail
build=${1:?usage: check-asio-threading.sh BUILD_DIR}
nm=${NM:-x86_64-w64-mingw32-nm}
mapfile -d '' objects < <(find "$build" -name '*.obj' -print0)
[ "${#objects[@]}" -gt 0 ] || { echo "FAIL: no objects under $build" >&2; exit 1; }
# nm -A prefixes each symbol with its object; the mangled names read N5boost4asio6detail<len><name>.
found=$("$nm" -A "${objects[@]}" 2>/dev/null |
  grep -oE '^[^:]+:|asio6detail[0-9]+(posix|win)_(thread|mutex|event|tss_ptr|static_mutex|global_impl|signal_blocker)' |
  awk '/:$/ { object = $0; next } { sub(/^asio6detail[0-9]+/, ""); split($0, p, "_"); print p[1], object }' |
  sort -u)
families=$(cut -d' ' -f1 <<<"$found" | sort -u | grep -c . || true)
if [ "$families" -eq 0 ]; then
  echo "FAIL: no object under $build names an Asio threading class (the check found nothing to check)" >&2
  exit 1
fi
if [ "$families" -gt 1 ]; then
  echo "FAIL: Asio's threading classes of more than one back-end in one build:" >&2
  sed 's/:$//' <<<"$found" >&2
  exit 1
fi
echo "ok: one Asio threading back-end ($(cut -d' ' -f1 <<<"$found" | head -n1)) in $(wc -l <<<"$found") objects"
