#!/bin/sh
# Usage: check_payload_images.sh FOLDER
# Fails unless KES_V10.bin and KES_V12.bin in FOLDER hold exactly the payloads of KESTAL.TAP and
# KESTAL12.TAP beside them: bytes 7177 on, 37888 and 40000 of them.
set -eu
for release in 10:KESTAL.TAP:37888 12:KESTAL12.TAP:40000; do
    IFS=: read -r version tape length <<END
$release
END
    dd if="$1/$tape" bs=1 skip=7177 count="$length" status=none | cmp - "$1/KES_V$version.bin"
done
