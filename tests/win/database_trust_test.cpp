// The hosts' check of a database against a trusted key: what is refused and
// why, what is allowed, and that the engine reads the bytes that were checked.
#include <gtest/gtest.h>

#include <windows.h>

#include <share.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "common/db_preamble.h"
#include "common/win/cng_signature.h"
#include "test_files.h"
#include "tools/host/database_trust.h"
#include "tools/host/host_error.h"

namespace vyr::host {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A database file's shape: the preamble, the header fields, an index, a
// stream. The check reads none of it but the preamble's version: every byte
// counts the same.
std::string Database(uint64_t version, char fill = 's') {
  std::string bytes = MakePreamble(DatabaseKind::kMain, 1767225600, version);
  bytes.resize(kPreambleBytes, '\0');
  bytes += std::string(26, 'S') + std::string(16, 'C') +
           std::string(8, 'L');     // signature, counts, index length
  bytes += std::string(40, 'I');    // the index
  bytes += std::string(200, fill);  // the stream
  return bytes;
}

class DatabaseTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    work_ = std::string(temp) + "vyr-trust-" + info->name() + "-" +
            std::to_string(GetCurrentProcessId());
    test::RemoveTree(work_);
    ASSERT_TRUE(CreateDirectoryA(work_.c_str(), nullptr));
    const auto key = win::GenerateSigningKey();
    ASSERT_TRUE(key);
    key_ = *key;
    WriteAll(work_ + "\\trusted.pub", FormatPublicKey(key_.publicKey));
    options_.keyPath = work_ + "\\trusted.pub";
    trusted_ = LoadTrustedKey(options_);
    ASSERT_TRUE(trusted_);
  }
  void TearDown() override { test::RemoveTree(work_); }

  // Writes a database and its signature file by `key`.
  std::string Signed(const std::string& name, const std::string& bytes, const PrivateKey& key) {
    const std::string path = work_ + "\\" + name;
    WriteAll(path, bytes);
    const auto signature = win::SignData(key, bytes);
    EXPECT_TRUE(signature);
    WriteAll(path + ".sig", FormatSignature({key.publicKey, *signature}));
    return path;
  }

  // The message of the refusal, or "" when it was accepted.
  std::string Refusal(const std::string& path, const TrustOptions& options) {
    try {
      CheckDatabase(path, "main database", trusted_, options);
      return "";
    } catch (const HostError& e) {
      return e.what();
    }
  }

  std::string work_;
  PrivateKey key_;
  TrustOptions options_;
  std::optional<TrustedKey> trusted_;
};

TEST_F(DatabaseTrust, EveryChangedByteAnotherKeyOrNoSignatureIsRefused) {
  const std::string original = Database(5);
  const auto other = win::GenerateSigningKey();
  ASSERT_TRUE(other);
  struct Case {
    const char* name;
    std::size_t flip;  // the byte flipped after signing; npos: none
    const char* expected;
  };
  constexpr std::size_t kNone = std::string::npos;
  const Case flips[] = {
      {"preamble", 10, "does not match its signature"},
      {"signature field", kPreambleBytes + 3, "does not match its signature"},
      {"index", kPreambleBytes + 55, "does not match its signature"},
      {"stream", original.size() - 1, "does not match its signature"},
      {"untouched", kNone, ""},
  };
  for (const Case& c : flips) {
    const std::string path = Signed(std::string(c.name) + ".db", original, key_);
    if (c.flip != kNone) {
      std::string bytes = original;
      bytes[c.flip] ^= 0x01;
      WriteAll(path, bytes);
    }
    const std::string message = Refusal(path, options_);
    if (*c.expected) {
      EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
      EXPECT_NE(message.find(path), std::string::npos) << c.name << ": names the file";
    } else {
      EXPECT_EQ(message, "") << c.name;
    }
  }

  // Cut short; the signature of another database; signed by another key;
  // a damaged signature file; none at all.
  std::string path = Signed("cut.db", original, key_);
  WriteAll(path, original.substr(0, original.size() - 10));
  EXPECT_NE(Refusal(path, options_).find("does not match its signature"), std::string::npos);

  path = Signed("swapped.db", original, key_);
  const std::string otherDb = Signed("other.db", Database(6, 'x'), key_);
  WriteAll(path + ".sig", ReadAll(otherDb + ".sig"));
  EXPECT_NE(Refusal(path, options_).find("does not match its signature"), std::string::npos);

  path = Signed("foreign.db", original, *other);
  EXPECT_NE(Refusal(path, options_).find("signed by another key (" + KeyId(other->publicKey)),
            std::string::npos);

  path = Signed("damaged.db", original, key_);
  WriteAll(path + ".sig", ReadAll(path + ".sig").substr(0, 40));
  EXPECT_NE(Refusal(path, options_).find("is damaged or cannot be read"), std::string::npos);

  path = work_ + "\\unsigned.db";
  WriteAll(path, original);
  EXPECT_NE(Refusal(path, options_).find("is not signed"), std::string::npos);
  TrustOptions allow = options_;
  allow.allowUnsigned = true;
  const CheckedDatabase checked = CheckDatabase(path, "main database", trusted_, allow);
  EXPECT_EQ(checked.trust(), "unsigned");
  EXPECT_NE(checked.warning().find("--allow-unsigned"), std::string::npos);

  // A key file that is no key is an error of its own.
  WriteAll(work_ + "\\bad.pub", "not a key\n");
  TrustOptions badKey;
  badKey.keyPath = work_ + "\\bad.pub";
  EXPECT_THROW(LoadTrustedKey(badKey), HostError);
}

TEST_F(DatabaseTrust, TheEngineReadsACopyOfTheCheckedBytesThatNobodyCanChange) {
  const std::string original = Database(7);
  const std::string path = Signed("main.db", original, key_);
  std::string copyPath;
  {
    const CheckedDatabase checked = CheckDatabase(path, "main database", trusted_, options_);
    EXPECT_EQ(checked.trust(), "signed");
    EXPECT_EQ(checked.version().version, 7u);
    copyPath = checked.enginePath();
    EXPECT_NE(copyPath, path);
    // The original may change now: the engine does not read it.
    WriteAll(path, Database(7, 'x'));
    EXPECT_EQ(ReadAll(copyPath), original);
    // Nobody may write, replace or delete the copy while it is in use...
    const win::UniqueFile writer(CreateFileA(copyPath.c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer);
    EXPECT_FALSE(DeleteFileA(copyPath.c_str()));
    // ...while the engine's way of opening a database works: reading, and
    // letting others only write.
    std::FILE* reader = _fsopen(copyPath.c_str(), "rb", _SH_DENYRD);
    EXPECT_NE(reader, nullptr);
    if (reader) std::fclose(reader);
  }
  EXPECT_EQ(GetFileAttributesA(copyPath.c_str()), INVALID_FILE_ATTRIBUTES);  // gone with it
}

TEST_F(DatabaseTrust, AnOlderVersionThanAcceptedWarnsAndStrictRefusesIt) {
  const std::string newer = Signed("newer.db", Database(20), key_);
  EXPECT_EQ(CheckDatabase(newer, "main database", trusted_, options_).warning(), "");
  const std::string older = Signed("older.db", Database(19), key_);
  const std::string warning = CheckDatabase(older, "main database", trusted_, options_).warning();
  EXPECT_NE(warning.find("older than version 20 accepted before"), std::string::npos) << warning;
  TrustOptions strict = options_;
  strict.strict = true;
  EXPECT_NE(Refusal(older, strict).find("--strict"), std::string::npos);
  // The same version again is no downgrade.
  EXPECT_EQ(Refusal(newer, strict), "");
}

}  // namespace
}  // namespace vyr::host
