// The progress line on standard error. On a console it is redrawn in place
// (carriage return, padded over the previous text, cut to the window width);
// anywhere else (a pipe, a file) it becomes a plain line at most once a
// second, so logs stay readable. Disabled, it writes nothing.
#pragma once

#include <chrono>
#include <string>

namespace vyr::host {

class ProgressLine {
 public:
  explicit ProgressLine(bool enabled);
  ~ProgressLine();

  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Shows text: on a console at once; elsewhere when a second has passed
  // since the first call or the last line written.
  void Show(const std::string& text);

  // Ends the in-place line, so that what follows starts on a fresh line.
  void Finish();

  bool console() const { return console_; }

 private:
  void Write(const std::string& bytes);

  bool enabled_;
  bool console_ = false;
  int width_ = 80;
  std::size_t shown_ = 0;  // characters of the in-place line now visible
  bool started_ = false;
  std::chrono::steady_clock::time_point lastPlain_{};
};

// "12.3s" / "4m05s".
std::string FormatElapsed(std::chrono::steady_clock::duration elapsed);

}  // namespace vyr::host
