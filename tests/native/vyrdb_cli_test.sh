#!/usr/bin/env bash
# vyrdb end to end: build -> dump -> build gives the same database, a bad
# source fails with file:line, the text commands invert each other.
# Usage: vyrdb_cli_test.sh VYRDB WORKDIR
set -euo pipefail

vyrdb=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
# The build time is the only thing that would differ between two builds.
export SOURCE_DATE_EPOCH=1700000000

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# status EXPECTED COMMAND...: runs it with its standard error in err.txt.
status() {
  local expected=$1
  shift
  local got=0
  "$@" >/dev/null 2>err.txt || got=$?
  [[ $got == "$expected" ]] || fail "$*: exit $got, expected $expected: $(cat err.txt)"
}

cat >main.src <<'EOF'
kind main
signature VYR SIG 1

threat Adware.Example
  12000Software\Example
  22600Example\toolbar.dll
  80220CLSID\{1}\<SEP>x$SK$:Value$SV$:data
end
raw Odd.Record\<SEP>3\<SEP>0noop
EOF

cat >proc.src <<'EOF'
kind process
d41d8cd98f00b204e9800998ecf8427e  Trojan.Empty
0123456789ABCDEF0123456789abcdef  Spyware.Upper
EOF

for name in main proc; do
  "$vyrdb" build "$name.src" -o "$name.db"
  "$vyrdb" dump "$name.db" -o "$name.dump"
  "$vyrdb" build "$name.dump" -o "$name.rebuilt.db"
  cmp "$name.db" "$name.rebuilt.db" || fail "$name: rebuilt database differs"
  "$vyrdb" dump "$name.rebuilt.db" | cmp - "$name.dump" || fail "$name: second dump differs"
  "$vyrdb" info "$name.db" >"$name.info"
done
grep -q '^pattern count:  1 ' main.info || fail "main pattern count: $(cat main.info)"
grep -q '^record count:   2$' main.info || fail "main record count"
grep -q 'process database' proc.info || fail "process kind not in the preamble"
grep -q '^raw Odd.Record' main.dump || fail "odd record not dumped raw"

# Overrides reach the header.
"$vyrdb" build main.src -o odd.db --pattern-count 7 --record-count 0 --signature OTHER
"$vyrdb" info odd.db | grep -q '^pattern count:  7 ' || fail "--pattern-count"
"$vyrdb" dump odd.db --signature OTHER >/dev/null || fail "matching signature refused"
status 2 "$vyrdb" dump odd.db --signature VYR
grep -q 'does not match' err.txt || fail "signature message: $(cat err.txt)"

# Damaged databases: dump refuses them, info warns; every error exits with 2.
head -c $(($(stat -c %s main.db) - 6)) main.db >cut.db
status 2 "$vyrdb" dump cut.db
grep -q 'damaged or cut short' err.txt || fail "cut database: $(cat err.txt)"
head -c 112 main.db >no-stream.db
printf 'not a zlib stream at all' >>no-stream.db
"$vyrdb" info cut.db | grep -q '^warning:' || fail "info does not warn about a cut database"
status 2 "$vyrdb" dump no-stream.db
status 2 "$vyrdb" dump no-such.db
status 2 "$vyrdb" info
status 2 "$vyrdb" build main.src --no-such-option

# A bad source: exit 2, file:line messages, no database written.
printf 'threat Bad\n  12000Software\\Ok\n  0oops\nend\nthreat\n  12000X\nend\n' >bad.src
status 2 "$vyrdb" build bad.src -o bad.db
grep -q '^bad.src:3: unknown kind digit' err.txt || fail "line 3 not reported: $(cat err.txt)"
grep -q '^bad.src:5: empty threat name' err.txt || fail "line 5 not reported: $(cat err.txt)"
[[ ! -e bad.db ]] || fail "a database was written for a bad source"

# A sound source that touches what the engine never removes: built, with a
# warning per line on standard error.
printf 'threat Scope\n  12000Software\\Own\n  2230000rundll32.exe\n  11000Software\\Microsoft\\Windows\\CurrentVersion\\Run\nend\n' >scope.src
"$vyrdb" build scope.src -o scope.db 2>err.txt || fail "scope source refused: $(cat err.txt)"
[[ -s scope.db ]] || fail "no database for a source with warnings"
grep -q '^scope.src:3: warning: names the system.s own file rundll32.exe' err.txt ||
  fail "line 3 warning: $(cat err.txt)"
grep -q '^scope.src:4: warning: names the standard key HKCU' err.txt ||
  fail "line 4 warning: $(cat err.txt)"
[[ $(wc -l <err.txt) == 2 ]] || fail "unexpected warnings: $(cat err.txt)"

# Skip data as a whole, fix-script lines one by one.
printf 'skip me\nand me\n' >skip.txt
"$vyrdb" scramble skip.txt -o skip.dat
"$vyrdb" descramble skip.dat | cmp - <(printf 'skip me\nand me') || fail "skip data round trip"
printf '0C:\\bad.exe\n211Software\\Run\\<SEP>Bad\\<SEP>\n' >fix.txt
"$vyrdb" scramble --lines --pad del --escapes fix.txt -o fix.dat
[[ $(grep -c $'\r$' fix.dat) == 2 ]] || fail "fix-script lines do not end in CR LF"
"$vyrdb" descramble --lines --escapes fix.dat | cmp - fix.txt || fail "fix-script round trip"

# Keys, signatures and the check: a key is never written over; a signed
# database verifies with its key only, and not once a byte changed; a
# damaged one is neither signed nor consistent.
"$vyrdb" build main.src -o signed.db 2>/dev/null
"$vyrdb" keygen author.key >keygen.out || fail "keygen"
[[ $(stat -c %a author.key) == 600 ]] || fail "the private key is readable by others"
grep -q '^Vyr database public key 1$' author.key.pub || fail "no public key file"
status 2 "$vyrdb" keygen author.key
"$vyrdb" keygen other.key >/dev/null
"$vyrdb" sign author.key signed.db >/dev/null || fail "sign"
grep -q '^signature [0-9a-f]\{128\}$' signed.db.sig || fail "no signature line: $(cat signed.db.sig)"
status 0 "$vyrdb" verify author.key.pub signed.db
status 0 "$vyrdb" verify signed.db
status 2 "$vyrdb" verify other.key.pub signed.db
grep -q 'signed by another key' err.txt || fail "another key: $(cat err.txt)"
cp signed.db changed.db && cp signed.db.sig changed.db.sig
printf 'X' | dd of=changed.db bs=1 seek=5 conv=notrunc 2>/dev/null
status 2 "$vyrdb" verify author.key.pub changed.db
grep -q 'does not match its signature' err.txt || fail "changed: $(cat err.txt)"
cp signed.db unsigned.db
status 2 "$vyrdb" verify author.key.pub unsigned.db
head -c -6 signed.db >cut.db
status 2 "$vyrdb" verify cut.db
status 2 "$vyrdb" sign author.key cut.db
[[ ! -e cut.db.sig ]] || fail "a damaged database was signed"
status 2 "$vyrdb" sign author.key.pub signed.db

for command in build dump info scramble descramble keygen sign verify; do
  "$vyrdb" "$command" --help >/dev/null || fail "$command --help"
done
status 2 "$vyrdb"
echo "vyrdb CLI: all checks passed"
