#!/usr/bin/env bash
# Writes the seed corpora of the database fuzzers with the database compiler.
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
