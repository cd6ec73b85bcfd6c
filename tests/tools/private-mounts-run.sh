#!/usr/bin/env bash
# private-mounts-run.sh CMD...: runs CMD in a mount namespace of its own whose mounts
# propagate nowhere, so that what CMD mounts can't be seen outside or outlive it.
# Exits 77 (CTest's skip code) with a message where such a namespace can't be made: in a
# chroot, / is no mount point, and its propagation can't be changed.
set -uo pipefail
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "SKIP: cannot make a private mount namespace here (a chroot's / is no mount point)" >&2
  exit 77
fi
exec unshare --mount --propagation private -- "$@"
