// Signing databases with vyrdb's library (OpenSSL here): what a signature
// covers, that CNG's signatures check here too, and the integrity check of
// a database file on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "common/db_signature.h"
#include "engine/db/db_format.h"
#include "engine/db/db_writer.h"
#include "tools/vyrdb/database_file.h"
#include "tools/vyrdb/signing.h"
#include "tools/vyrdb/source_compiler.h"

namespace vyr::tools {
namespace {

// Small databases are compiled from source text and built into bytes in memory. From there they go
// one of two ways: to signing and checking with a key, or through a temporary file to the
// integrity check, which needs no key. Signatures are kept apart from the database they cover, so
// a test can change either one and leave the other as it was. One test uses a recorded key and
// signature instead of making its own.
const char kSource[] =
    "signature S\nversion 4\n"
    "threat T.One\n  2250000one.exe\nend\n"
    "threat T.Two\n  2250000two.exe\n  11000Software\\Two\nend\n";

std::string DatabaseBytes(const char* source = kSource) {
  CompileOptions options;
  // A fixed time, so that the bytes do not depend on when the test runs.
  options.buildTime = 1767225600;
  return db::BuildDatabase(CompileSource(source, "t.src", options));
}

TEST(vyrdbSigning, ASignatureCoversEveryByteAndOnlyItsKey) {
  const auto key = MakeSigningKey();
  const auto other = MakeSigningKey();
  ASSERT_TRUE(key && other);
  const std::string bytes = DatabaseBytes();
  const auto signature = SignBytes(*key, bytes);
  ASSERT_TRUE(signature);
  // The untouched bytes must pass first, or the refusals below would prove nothing.
  EXPECT_EQ(CheckBytes(key->publicKey, bytes, *signature), Check::kValid);

  struct Case {
    const char* name;
    std::size_t at;  // the byte flipped
  };
  // One byte from each region. The signature field is part of the database's own bytes and is
  // covered like the rest; the signature being checked is passed separately.
  const Case flips[] = {
      {"preamble", 10},
      {"signature field", db::kSignatureOffset + 2},
      {"index", db::kHeaderSize + 1},
      {"stream", bytes.size() - 1},
  };
  for (const Case& c : flips) {
    std::string changed = bytes;
    // Flipping a bit changes the byte whatever its value was, and each case starts from a fresh
    // copy, so just one byte differs.
    changed[c.at] ^= 0x01;
    EXPECT_EQ(CheckBytes(key->publicKey, changed, *signature), Check::kInvalid) << c.name;
  }
  EXPECT_EQ(CheckBytes(key->publicKey, bytes.substr(0, bytes.size() - 1), *signature),
            Check::kInvalid);
  // A genuine signature by the same key, but over another database: it must not carry over to this
  // one.
  const auto otherDb =
      SignBytes(*key, DatabaseBytes("signature S\nthreat T.X\n  2250000x.exe\nend\n"));
  ASSERT_TRUE(otherDb);
  EXPECT_EQ(CheckBytes(key->publicKey, bytes, *otherDb), Check::kInvalid);
  EXPECT_EQ(CheckBytes(other->publicKey, bytes, *signature), Check::kInvalid);

  // The files' text forms read back exactly; damaged ones do not read.
  const DatabaseSignature file{key->publicKey, *signature};
  const auto parsed = ParseSignature(FormatSignature(file));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->signature, *signature);
  EXPECT_EQ(ParsePublicKey(FormatPublicKey(key->publicKey)), key->publicKey);
  EXPECT_EQ(ParsePrivateKey(FormatPrivateKey(*key))->secret, key->secret);
  std::string text = FormatSignature(file);
  // In turn: cut short, text added at the end, another format number, a key file in place of a
  // signature, and plain filler. The first line up to its number is 24 characters long, so the
  // third case changes that digit only.
  for (const std::string& damaged : {text.substr(0, text.size() - 10), text + "extra\n",
                                     "Vyr database signature 2" + text.substr(24),
                                     FormatPublicKey(key->publicKey), std::string(5000, 'x')}) {
    EXPECT_FALSE(ParseSignature(damaged)) << damaged;
  }
}

// ECDSA signatures usually differ from one signing to the next, so the two libraries cannot be
// compared by their output. A recorded signature is checked instead.
TEST(vyrdbSigning, ASignatureOfCngChecksHere) {
  // Made by the Windows build's CNG under Wine, for this text.
  const auto key = ParsePublicKey(
      "Vyr database public key 1\nalgorithm ECDSA-P256-SHA256\nkey "
      "f481466104a87b0674f17a5e9fa7d390530274af4d321b58bccc1e82fddbaf0fd571e5f1f530811319ca37f1a9c"
      "6ad628b9f1d51227a41b1c0897c9731bbebae\n");
  const auto signature = ParseSignature(
      "Vyr database signature 1\nalgorithm ECDSA-P256-SHA256\nkey "
      "f481466104a87b0674f17a5e9fa7d390530274af4d321b58bccc1e82fddbaf0fd571e5f1f530811319ca37f1a9c"
      "6ad628b9f1d51227a41b1c0897c9731bbebae\nsignature "
      "dbf98f4f2816ffb49bc256ef854ea09756239b1f1c8cf8e317b1c90c8d7f00fa84b138540781589307c3c0fa14e"
      "d14921927d9f91560104c81fd8e35df2ce4e1\n");
  ASSERT_TRUE(key && signature);
  EXPECT_EQ(CheckBytes(*key, "Vyr database signature test vector\n", signature->signature),
            Check::kValid);
  // The same length as the signed text, with only the closing line end replaced.
  EXPECT_EQ(CheckBytes(*key, "Vyr database signature test vector!", signature->signature),
            Check::kInvalid);
}

TEST(vyrdbSigning, TheIntegrityCheckFindsACutStreamAndCountsThatDisagree) {
  const std::string path = ::testing::TempDir() + "vyrdb_integrity.db";
  const auto problems = [&](const std::string& bytes) {
    // The stream is a temporary that is closed at the end of this statement, so the whole file is
    // on disk before LoadDatabase reads it. Each call overwrites the file of the one before.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    std::vector<std::string> texts;
    for (const IntegrityProblem& p : IntegrityProblems(LoadDatabase(path))) {
      texts.push_back(p.text);
    }
    return texts;
  };
  EXPECT_TRUE(problems(DatabaseBytes()).empty());
  const std::string bytes = DatabaseBytes();
  // The stream lies at the end of the file, so cutting 8 bytes there leaves the header and index
  // whole. Exactly one problem is expected, not further ones that follow from it.
  const std::vector<std::string> cut = problems(bytes.substr(0, bytes.size() - 8));
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NE(cut[0].find("stream"), std::string::npos) << cut[0];

  CompileOptions overrides;
  // The source has two threats with three pattern lines between them, so neither count matches it.
  // Both are reported, in a fixed order with the record count second.
  overrides.recordCount = 7;
  overrides.patternCount = 0;
  const std::vector<std::string> counts =
      problems(db::BuildDatabase(CompileSource(kSource, "t.src", overrides)));
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_NE(counts[0].find("never read by the loaders"), std::string::npos) << counts[0];
  EXPECT_NE(counts[1].find("record count 7"), std::string::npos) << counts[1];
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vyr::tools
