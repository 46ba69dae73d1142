#!/bin/sh
# Checks the two layers of the stand-in platform: no source or header under core/
# includes a header of lib/. Prints each offending include; exits 1 when there is one.
cd "$(dirname "$0")" || exit 2
status=0
for header in lib/*.h; do
    [ -e "$header" ] || continue
    name=$(basename "$header")
    if grep -nE "#include \"([^\"]*/)?$name\"" -r core; then status=1; fi
done
[ "$status" -eq 0 ] && echo "core/ includes no header of lib/"
exit "$status"
