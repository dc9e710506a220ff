// --report FILE: what vyrscan prints goes to FILE as well, so that a run can
// be kept and shared. The file gets the standard output and, in the text
// form, the messages of standard error too (a JSON report stays one
// document: its errors are in it). A text report starts with the program's
// version and the time of the run.
#pragma once

#include <fstream>
#include <streambuf>
#include <string>
#include <vector>

namespace vyr::host {

// A stream buffer that writes to two others.
class TeeBuffer : public std::streambuf {
 public:
  TeeBuffer(std::streambuf* first, std::streambuf* second) : first_(first), second_(second) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  std::streambuf* first_;
  std::streambuf* second_;
};

class ReportFile {
 public:
  // Replaces FILE; HostError when it cannot be created, or when it is one of
  // the run's inputs (a database, the engine, an archive...), which the
  // report would destroy before they are read.
  ReportFile(const std::string& path, bool json, const std::vector<std::string>& inputs);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

 private:
  std::ofstream file_;
  TeeBuffer out_;
  TeeBuffer err_;
  std::streambuf* oldOut_ = nullptr;
  std::streambuf* oldErr_ = nullptr;
};

}  // namespace vyr::host
