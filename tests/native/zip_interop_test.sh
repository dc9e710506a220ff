#!/usr/bin/env bash
# Our ZIP archives against other ZIP tools: Info-ZIP unzip and Python's
# zipfile accept what we write (contents, names, time stamps), and we read
# what Info-ZIP zip writes, from files and streamed (data descriptors).
# Usage: zip_interop_test.sh ZIPCHECK WORKDIR
set -euo pipefail

zipcheck=$1
# A folder of this run's own: another run of the suite may share WORKDIR.
mkdir -p "$(dirname "$2")"
work=$(mktemp -d "$2.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in zip unzip python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

: >in/empty.txt
printf 'hello, archive\r\n' >in/small.txt
head -c 1500000 /dev/urandom >in/random.bin
seq 1 300000 >in/numbers.txt
printf 'x' >"in/name with blanks.txt"
touch -d '2010-11-12 13:14:15' in/small.txt

# What Python sees in an archive: every entry reads back as the file of that
# name in FOLDER, with the file's local time in two-second steps and METHOD.
check_with_python() {
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys, time, zipfile
archive, folder, method = sys.argv[1], sys.argv[2], int(sys.argv[3])
with zipfile.ZipFile(archive) as z:
    bad = z.testzip()
    if bad:
        sys.exit("testzip: bad entry %s" % bad)
    if sorted(z.namelist()) != sorted(os.listdir(folder)):
        sys.exit("names differ: %r" % z.namelist())
    for info in z.infolist():
        path = os.path.join(folder, info.filename)
        if z.read(info) != open(path, "rb").read():
            sys.exit("contents of %s differ" % info.filename)
        if info.compress_type != method:
            sys.exit("%s has method %d" % (info.filename, info.compress_type))
        t = time.localtime(os.stat(path).st_mtime)
        expected = (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec // 2 * 2)
        if info.date_time != expected:
            sys.exit("time of %s is %r, not %r" % (info.filename, info.date_time, expected))
PY
}

# Ours, read by the others.
"$zipcheck" write ours.zip in/*
"$zipcheck" write -0 ours_stored.zip in/*
for pair in ours.zip:8 ours_stored.zip:0; do
  archive=${pair%:*}
  unzip -tq "$archive" >/dev/null || fail "unzip -t rejects $archive"
  check_with_python "$archive" in "${pair#*:}" || fail "python rejects $archive"
  unzip -q -o "$archive" -d "unzipped_$archive" || fail "unzip cannot extract $archive"
  diff -r in "unzipped_$archive" || fail "unzip extracts $archive differently"
done
"$zipcheck" list ours.zip | grep -q $'^small.txt\t16\t.*\t2010-11-12 13:14:14$' ||
  fail "time stamp or sizes of small.txt: $("$zipcheck" list ours.zip)"

# Info-ZIP's, read by ours: from files, stored, and streamed to a pipe
# (local headers without CRC and sizes, data descriptors after the data).
(cd in && zip -q ../info.zip ./*)
(cd in && zip -q -0 -X ../info_stored.zip ./*)
(cd in && zip -q - ./* | cat >../info_streamed.zip)
python3 -c '
import sys, zipfile
if not all(i.flag_bits & 8 for i in zipfile.ZipFile(sys.argv[1]).infolist()):
    sys.exit("zip did not write data descriptors")' info_streamed.zip || fail "no data descriptors"
for archive in info.zip info_stored.zip info_streamed.zip; do
  "$zipcheck" test "$archive" || fail "we reject $archive"
  mkdir "extracted_$archive"
  "$zipcheck" extract "$archive" "extracted_$archive" || fail "we cannot extract $archive"
  diff -r in "extracted_$archive" || fail "we extract $archive differently"
done

# Standard input streamed: a ZIP64 local header, the sizes only in the
# central directory.
zip -q - - <in/numbers.txt | cat >info_stdin.zip
mkdir extracted_stdin
"$zipcheck" extract info_stdin.zip extracted_stdin || fail "we cannot extract info_stdin.zip"
cmp extracted_stdin/- in/numbers.txt || fail "stdin entry differs"

# A damaged byte in the middle of the data is caught.
cp ours_stored.zip damaged.zip
size=$(stat -c %s damaged.zip)
printf '\xAA' | dd of=damaged.zip bs=1 seek=$((size / 2)) conv=notrunc status=none
if "$zipcheck" test damaged.zip 2>err.txt; then fail "damaged archive accepted"; fi
grep -q 'CRC' err.txt || fail "damage message: $(cat err.txt)"

echo "zip interop: ok"
