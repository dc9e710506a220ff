#!/usr/bin/env bash
# Writes the seed corpora of the database fuzzers with the database compiler:
# the databases it builds, and its sources and the dumps it writes of them.
#   fuzz/make_seeds.sh build/native/bin/vyrdb
set -euo pipefail
vyrdb=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=0

cat >"$work/main.src" <<'SRC'
signature VYRSEED
threat Seed.Files
  2250000seed\run.exe
  2231000seed.sys
  5250000seed.url$LK$:http://seed.example/
  6250000seed.bin$MD5$:5d41402abc4b2a76b9719d911017c592
  7000000127.0.0.1$SK$:seed.example
  9140000*.exe
end
threat Seed.Registry
  12200Software\Seed$SK$:Run$SV$:seed.exe
end
SRC
cat >"$work/process.src" <<'SRC'
kind process
signature VYRSEED
5d41402abc4b2a76b9719d911017c592 Seed.Process
d41d8cd98f00b204e9800998ecf8427e Seed.Empty
SRC

"$vyrdb" build "$work/main.src" -o "$work/main.db"
"$vyrdb" build "$work/process.src" -o "$work/process.db"
for corpus in db_header record_stream; do
  mkdir -p "$here/corpus/$corpus"
  cp "$work/main.db" "$here/corpus/$corpus/main.db"
  cp "$work/process.db" "$here/corpus/$corpus/process.db"
done
# Every kind and sub-kind, escapes, header overrides and raw records, for the
# source fuzzer only.
cat >"$work/odd.src" <<'SRC'
signature VYR SEED
pattern-count 4
record-count 9
threat Seed.Odd
  count 8
  12100$SID$:Software\Seed$SK$:Run
  12000%VYR_DIR%_231\drivers\seed.sys
  30000{11111111-2222-3333-4444-555555555555}
  40000Seed.Toolbar
  80000Software\Seed\Setting
  80100CLSID\{11111111-2222-3333-4444-555555555555}
  80220Seed\<SEP>Handler$SK$:$SV$:$SF$:%VYR_DIR%_161\seed.exe$SC$:$VYR_NULL$
  80300Software\Seed\<TAB>Tab
end
raw Count.Too.High\<SEP>3\<SEP>12000A\<SEP>12000B
raw No.Op\<SEP>1\<SEP>0abc
raw
SRC
"$vyrdb" build "$work/odd.src" -o "$work/odd.db"
mkdir -p "$here/corpus/vyrdb_source"
for db in main process odd; do
  cp "$work/$db.src" "$here/corpus/vyrdb_source/$db.src"
  "$vyrdb" dump "$work/$db.db" -o "$here/corpus/vyrdb_source/$db.dump.src"
done
