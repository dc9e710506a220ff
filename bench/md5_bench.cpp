// Times FileMd5Hex on one file and prints its throughput; for comparison also
// the same 4096-byte read loop on a default stdio buffer, and the digest
// alone over a buffer in memory (no reads at all).
//   md5_bench FILE [RUNS]
// Prints one line per measurement, the best of RUNS (default 3):
//   <what> <digest> <MB/s>        (MB = 10^6 bytes)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/probes/file_md5.h"
#include "engine/probes/md5.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Hex(const vyr::Md5Digest& digest) {
  std::string out;
  char two[3];
  for (unsigned char byte : digest) {
    std::snprintf(two, sizeof two, "%02X", byte);
    out += two;
  }
  return out;
}

// FileMd5Hex's loop without its larger stream buffer: every 4096-byte read
// goes to the system.
std::string PlainReads(const std::string& path, long long& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  vyr::Md5Context context;
  vyr::Md5Init(context);
  std::array<unsigned char, 4096> buffer;
  bytes = 0;
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) {
    vyr::Md5Update(context, buffer.data(), got);
    bytes += static_cast<long long>(got);
  }
  std::fclose(f);
  return Hex(vyr::Md5Final(context));
}

long long FileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  long long size = 0;
  std::array<char, 1 << 16> buffer;
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) {
    size += static_cast<long long>(got);
  }
  std::fclose(f);
  return size;
}

template <class F>
double BestSeconds(int runs, std::string& digest, F&& run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    digest = run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void Report(const char* what, const std::string& digest, long long bytes, double seconds) {
  std::printf("%s %s %.1f\n", what, digest.c_str(), static_cast<double>(bytes) / 1e6 / seconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: md5_bench FILE [RUNS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // Also brings the file into the page cache before anything is timed.
  const long long size = FileSize(path);
  if (size <= 0) {
    std::fprintf(stderr, "md5_bench: cannot read %s\n", path.c_str());
    return 1;
  }

  std::string digest;
  double seconds = BestSeconds(runs, digest, [&] { return vyr::FileMd5Hex(path); });
  Report("FileMd5Hex", digest, size, seconds);

  long long plainBytes = 0;
  seconds = BestSeconds(runs, digest, [&] { return PlainReads(path, plainBytes); });
  Report("plain-4096-reads", digest, plainBytes, seconds);

  // 64 MiB in memory, hashed in 4096-byte updates as the file loop does.
  std::vector<unsigned char> memory(64 << 20);
  uint32_t x = 1;
  for (unsigned char& b : memory)
    b = static_cast<unsigned char>((x = x * 1664525u + 1013904223u) >> 24);
  seconds = BestSeconds(runs, digest, [&] {
    vyr::Md5Context context;
    vyr::Md5Init(context);
    for (std::size_t at = 0; at < memory.size(); at += 4096) {
      vyr::Md5Update(context, memory.data() + at, 4096);
    }
    return Hex(vyr::Md5Final(context));
  });
  Report("memory-only", digest, static_cast<long long>(memory.size()), seconds);
  return 0;
}
