// MD5 against RFC 1321's own test suite and against md5sum, in memory and
// through FileMd5Hex, plus the paths that must give no digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/probes/file_md5.h"
#include "engine/probes/md5.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vyr {
namespace {

std::string Hex(const Md5Digest& digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::string OneShot(const std::string& data) {
  Md5Context context;
  Md5Init(context);
  Md5Update(context, data.data(), data.size());
  return Hex(Md5Final(context));
}

// Feeds the data in pieces of the given sizes, cycling through them.
std::string InPieces(const std::string& data, const std::vector<std::size_t>& pieces) {
  Md5Context context;
  Md5Init(context);
  std::size_t at = 0;
  for (std::size_t i = 0; at < data.size(); ++i) {
    const std::size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
    Md5Update(context, data.data() + at, n);
    at += n;
  }
  return Hex(Md5Final(context));
}

// The fixture bytes: the top byte of each state of the LCG
// x = x * 1664525 + 1013904223 (mod 2^32), starting from x = 1.
std::string Fixture(std::size_t size) {
  std::string out(size, '\0');
  uint32_t x = 1;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "vyr_md5_" + name;
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

TEST(Md5Test, Rfc1321TestSuite) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) EXPECT_EQ(OneShot(c.text), c.digest) << c.text;
}

// Digests of Fixture(size), obtained once by writing those bytes to a file
// and running `md5sum` on it. The sizes sit on the edges of the padding
// (55/56/57, 119/120), of the 64-byte block, of a page and of the 65536-byte
// file read.
struct SizedCase {
  std::size_t size;
  const char* digest;
};
const SizedCase kSizedCases[] = {
    {0, "D41D8CD98F00B204E9800998ECF8427E"},
    {1, "524A50782178998021A88B8CD4C8DCD8"},
    {55, "94598D497904DC933415FF44798A10F0"},
    {56, "7406CEC6332F802256A39B55CDCA4F9D"},
    {57, "756D8A1E75175604F4B57A54AE9FF1D0"},
    {63, "E06E14BDEE7EC4999971180F1358DC95"},
    {64, "C53D240872CF3CB26CE753C80FB6CAA2"},
    {65, "E7A4FF1325105238DEE4AB53A4DB82F9"},
    {119, "1DF1AA3E1757C9A44DF79F1465ECE7BE"},
    {120, "62BA18CE8F0BDA74D5B2959BE2B832DA"},
    {4095, "6CE3A91A2D0366B2C08B36F7C197AB4C"},
    {4096, "6B777B863BEA16AC22578DF9024536ED"},
    {4097, "B3B0B5D3876BEF944541E4E9B4CC2F9F"},
    {8192, "E82390E4E9DC08E555CF5F5E23F75AB7"},
    {65535, "737965351B9CA26998EC040749FB2250"},
    {65536, "302BB2EC025F45F766C11670B38BADF4"},
    {65537, "35C512B33A3EB019A5D70AD34614D88F"},
    {3 * 1024 * 1024 + 1, "F7D083AAC234A10153DB0FAD5B8FFE23"},
};

TEST(Md5Test, PiecesOfAnySizeGiveTheOneShotDigest) {
  const std::vector<std::vector<std::size_t>> pieceSizes = {{1},  {3, 7, 61},     {63, 65},
                                                            {64}, {1, 127, 4099}, {5000}};
  for (const SizedCase& c : kSizedCases) {
    const std::string data = Fixture(c.size);
    EXPECT_EQ(OneShot(data), c.digest) << c.size;
    for (const auto& pieces : pieceSizes) {
      EXPECT_EQ(InPieces(data, pieces), c.digest) << c.size << " in pieces of " << pieces[0];
    }
  }
}

// Beyond 2^32 bits the length's high word comes into play.
TEST(Md5Test, LengthBeyondFourGigabits) {
  // md5sum over the first 65536 fixture bytes repeated 8192 times (512 MiB),
  // followed by the first 1000 of them.
  const std::string block = Fixture(65536);
  Md5Context context;
  Md5Init(context);
  for (int i = 0; i < 8192; ++i) Md5Update(context, block.data(), block.size());
  Md5Update(context, block.data(), 1000);
  EXPECT_EQ(Hex(Md5Final(context)), "10D918B21361D46D9B9B9D38B418C73C");
}

TEST(Md5Test, FinalLeavesTheContextAllZeros) {
  Md5Context context;
  Md5Init(context);
  const std::string data = Fixture(100);
  Md5Update(context, data.data(), data.size());
  Md5Final(context);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof context, [](unsigned char b) { return b == 0; }));
}

TEST(FileMd5HexTest, MatchesMd5sumInUpperCase) {
  for (const SizedCase& c : kSizedCases) {
    const std::string path = TempPath("sized_" + std::to_string(c.size) + ".bin");
    WriteFile(path, Fixture(c.size));
    EXPECT_EQ(FileMd5Hex(path), c.digest) << c.size;
    std::remove(path.c_str());
  }
}

TEST(FileMd5HexTest, UnopenablePathsGiveTheEmptyText) {
  const std::string folder = TempPath("folder");
  std::filesystem::create_directory(folder);
  const std::string file = TempPath("present.bin");
  WriteFile(file, "abc");
  const std::string paths[] = {
      "",
      TempPath("missing.bin"),
      TempPath("missing_folder") + "/x.bin",
      folder,
      folder + "/",
      // fopen would see only the part before the NUL, which exists.
      file + std::string(1, '\0') + "tail",
  };
  for (const std::string& path : paths) EXPECT_EQ(FileMd5Hex(path), "") << path;
  // The same file without the NUL is readable.
  EXPECT_EQ(FileMd5Hex(file), "900150983CD24FB0D6963F7D28E17F72");
  std::remove(file.c_str());
  std::filesystem::remove(folder);
}

#ifdef _WIN32
TEST(FileMd5HexTest, FileOpenWithoutReadSharingGivesTheEmptyText) {
  const std::string path = TempPath("exclusive.bin");
  WriteFile(path, "abc");
  const HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FileMd5Hex(path), "");
  CloseHandle(handle);
  EXPECT_EQ(FileMd5Hex(path), "900150983CD24FB0D6963F7D28E17F72");
  std::remove(path.c_str());
}
#endif

}  // namespace
}  // namespace vyr
