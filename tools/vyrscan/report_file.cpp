#include "tools/vyrscan/report_file.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

#include "tools/host/host_error.h"
#include "vyr/version.h"

namespace vyr::host {

TeeBuffer::int_type TeeBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  const bool a = first_->sputc(ch) != traits_type::eof();
  const bool b = second_->sputc(ch) != traits_type::eof();
  return a && b ? c : traits_type::eof();
}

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

ReportFile::ReportFile(const std::string& path, bool json)
    : file_(path, std::ios::trunc),  // text mode: CR LF line ends, as on the console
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
  std::cout.flush();
  std::cout.rdbuf(oldOut_);
  if (oldErr_) {
    std::cerr.flush();
    std::cerr.rdbuf(oldErr_);
  }
}

}  // namespace vyr::host
