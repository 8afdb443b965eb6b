#!/bin/sh
# The host's layers, checked by what each folder includes: core below bridge, commands, window_state and updater,
# those below platform and main; GTK, WebKit and GLib only in platform/linux (and the tests that drive it).
set -u
SRC="$(dirname "$0")/../src"
failures=0
refuse() { # folder pattern why
  found=$(grep -rnE "$2" "$SRC/$1" --include='*.cpp' --include='*.hpp' || true)
  if [ -n "$found" ]; then
    echo "FAIL: $1 $3:"; echo "$found"; failures=$((failures + 1))
  fi
}
refuse core '#include "(bridge|commands|platform|main)/' "includes an upper layer"
refuse bridge '#include "(commands|platform|main)/' "includes an upper layer"
refuse commands '#include "(bridge|platform|main)/' "includes an upper layer"
refuse window_state '#include "(bridge|commands|platform|main|updater)/' "includes an upper layer"
refuse updater '#include "(bridge|platform|main|window_state)/' "includes an upper layer"
refuse updater '#include "(bridge|platform|main)/' "includes an upper layer"
refuse platform/posix '#include "(bridge|main|platform/linux)/' "includes an upper layer"
for folder in core bridge commands window_state updater platform/posix main; do
  refuse "$folder" '#include <(gtk|gdk|glib|gio|webkit|libsoup|jsc)[/.-]' "uses GTK, WebKit or GLib"
done
# Process-level calls live behind platform/.
for folder in core bridge commands window_state updater main; do
  refuse "$folder" 'posix_spawn|"/proc/self/exe"|pthread_|flock\(' "makes a process-level system call"
done
[ "$failures" -eq 0 ] && echo "layering ok"
