/*
 * Duplicates console output into a file by giving std::cout, and std::cerr in text mode, a stream
 * buffer that writes to both the old target and the file. Construction checks the path against the
 * inputs, truncates the file, writes the text heading and only then redirects. The destructor puts
 * the old buffers back, so output reaches the file only during the object's lifetime.
 */
#include "tools/vyrscan/report_file.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>

#include "common/win/handles.h"
#include "tools/host/host_error.h"
#include "vyr/version.h"

namespace vyr::host {

// No put area is ever set, so single characters arrive here one by one. Both targets get the
// character even if the first fails; eof then reports the failure to the stream.
TeeBuffer::int_type TeeBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  const bool a = first_->sputc(ch) != traits_type::eof();
  const bool b = second_->sputc(ch) != traits_type::eof();
  return a && b ? c : traits_type::eof();
}

// The smaller count is returned: if the console takes 10 characters and the file 4, the caller
// sees 4 and treats the write as short.
std::streamsize TeeBuffer::xsputn(const char* text, std::streamsize count) {
  const std::streamsize a = first_->sputn(text, count);
  const std::streamsize b = second_->sputn(text, count);
  return a < b ? a : b;
}

int TeeBuffer::sync() {
  const int a = first_->pubsync();
  const int b = second_->pubsync();
  return a == 0 && b == 0 ? 0 : -1;
}

namespace {

// The file's identity (volume and index), so that another spelling of it, a
// short name or a hard link is known as the same file. Empty when it is not
// there.
std::optional<std::pair<DWORD, uint64_t>> Identity(const std::string& path) {
  // Access 0 asks for metadata only, and FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
  const win::UniqueFile file(
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return std::make_pair(info.dwVolumeSerialNumber,
                        (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
}

// Called from the initializer of file_, because opening with trunc would already have emptied an
// input. A path that does not exist yet has no identity and passes.
const std::string& RefuseInputs(const std::string& path, const std::vector<std::string>& inputs) {
  if (const auto report = Identity(path)) {
    for (const std::string& input : inputs) {
      if (!input.empty() && Identity(input) == report) {
        throw HostError("the report file " + path + " is " + input +
                        ", which this run reads; name another file");
      }
    }
  }
  return path;
}

}  // namespace

ReportFile::ReportFile(const std::string& path, bool json, const std::vector<std::string>& inputs)
    // Text mode: CR LF line ends, as on the console.
    : file_(RefuseInputs(path, inputs), std::ios::trunc),
      out_(std::cout.rdbuf(), file_.rdbuf()),
      err_(std::cerr.rdbuf(), file_.rdbuf()) {
  if (!file_) throw HostError("cannot create the report file " + path);
  if (!json) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    file_ << "vyrscan " << VYR_VERSION_TEXT << " report, " << stamp << "\n\n";
  }
  oldOut_ = std::cout.rdbuf(&out_);
  if (!json) oldErr_ = std::cerr.rdbuf(&err_);
}

ReportFile::~ReportFile() {
  // Must run before the members are destroyed, or std::cout would keep pointing at a dead buffer.
  // oldErr_ is null for a JSON report, whose std::cerr was never redirected.
  std::cout.flush();
  std::cout.rdbuf(oldOut_);
  if (oldErr_) {
    std::cerr.flush();
    std::cerr.rdbuf(oldErr_);
  }
}

}  // namespace vyr::host
