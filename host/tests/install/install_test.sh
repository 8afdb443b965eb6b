#!/bin/sh
# `cmake --install` into a temporary prefix (one a desktop entry must quote) and under DESTDIR: the bundle
# in lib/zemo, the icons in the hicolor sizes, and a desktop entry that desktop-file-validate passes and
# whose Exec names the installed executable. `install_test.sh <host build>`
set -eu
BUILD="$1"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
ID=com.zemohq.quorix.linux
command -v desktop-file-validate >/dev/null || { echo "FAIL: desktop-file-validate missing (desktop-file-utils)"; exit 1; }

# check <where the files are> <the prefix the entry must name>
check() {
  root="$1" prefix="$2"
  entry="$root/share/applications/$ID.desktop"
  desktop-file-validate "$entry" || { echo "FAIL: desktop-file-validate on $entry"; exit 1; }
  [ -x "$root/lib/zemo/zemo" ] || { echo "FAIL: no executable in $root/lib/zemo"; exit 1; }
  python3 - "$entry" "$prefix/lib/zemo/zemo" "$root" "$ID" <<'PY'
import json, struct, sys
entry, executable, root, ident = sys.argv[1:5]
keys = dict(line.split("=", 1) for line in open(entry, encoding="utf-8").read().splitlines()[1:] if "=" in line)
# The entry's string escapes first, then the one quoted argument's.
value = keys["Exec"].replace("%%", "%")
unescaped, i = "", 0
while i < len(value):
    if value[i] == "\\" and i + 1 < len(value):
        unescaped += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1])
        i += 2
    else:
        unescaped += value[i]
        i += 1
assert unescaped.startswith('"') and unescaped.endswith('"'), unescaped
inner, argument, i = unescaped[1:-1], "", 0
while i < len(inner):
    if inner[i] == "\\":
        assert inner[i + 1] in '"`$\\', inner
        argument += inner[i + 1]
        i += 2
    else:
        assert inner[i] not in '"`$', inner
        argument += inner[i]
        i += 1
assert argument == executable, (argument, executable)
assert keys["Icon"] == ident and keys["Name"] == "ZEMO" and keys["Type"] == "Application", keys
for size in (32, 128, 256):
    with open(f"{root}/share/icons/hicolor/{size}x{size}/apps/{ident}.png", "rb") as icon:
        header = icon.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", size
    assert struct.unpack(">II", header[16:24]) == (size, size), (size, struct.unpack(">II", header[16:24]))
description = json.load(open(f"{root}/lib/zemo/bundle.json"))
assert description["identifier"] == ident and description["executable"] == "zemo", description
PY
}

prefix="$WORK/a prefix with \$ and \"quotes\""
cmake --install "$BUILD" --prefix "$prefix" >/dev/null
check "$prefix" "$prefix"

DESTDIR="$WORK/stage" cmake --install "$BUILD" --prefix /usr/local >/dev/null
check "$WORK/stage/usr/local" /usr/local
echo "install into a prefix ok"
