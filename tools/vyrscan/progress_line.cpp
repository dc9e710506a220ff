/*
 * Writes status text to standard error in a form the constructor picks once by probing the handle.
 * Show leaves behind what its next call needs: shown_ is the length to blank out on a console,
 * lastPlain_ the time of the last plain line elsewhere. Finish, which the destructor also runs,
 * erases the in-place text and zeroes shown_, so calling it twice does no harm.
 */
#include "tools/vyrscan/progress_line.h"

#include <windows.h>

#include <cstdio>

namespace vyr::host {

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled) {
  if (!enabled_) return;
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a pipe or a file, which is how redirected output is told from a
  // console.
  console_ = err != INVALID_HANDLE_VALUE && err != nullptr && GetConsoleMode(err, &mode);
  if (console_) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(err, &info)) {
      // Both window edges are inclusive: columns 0 to 119 make 120. A width of 10 or less leaves
      // the default of 80.
      const int w = info.srWindow.Right - info.srWindow.Left + 1;
      if (w > 10) width_ = w;
    }
  }
}

ProgressLine::~ProgressLine() {
  Finish();
}

void ProgressLine::Write(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

void ProgressLine::Show(const std::string& text) {
  if (!enabled_) return;
  if (console_) {
    // One column stays free: writing into the last one wraps on some consoles.
    std::string line = text.substr(0, static_cast<std::size_t>(width_ - 1));
    const std::size_t length = line.size();
    // With 20 characters visible and a new text of 12, 8 spaces wipe the rest; shown_ then becomes
    // 12, without the padding.
    if (length < shown_) line.append(shown_ - length, ' ');
    Write("\r" + line);
    shown_ = length;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!started_) {
    // Short scans print no plain line at all.
    started_ = true;
    lastPlain_ = now;
    return;
  }
  if (now - lastPlain_ < std::chrono::seconds(1)) return;
  Write(text + "\n");
  lastPlain_ = now;
}

void ProgressLine::Finish() {
  if (!enabled_ || !console_ || shown_ == 0) return;
  Write("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}

std::string FormatElapsed(std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1fs", seconds);
  } else {
    // The fraction is cut off: 245.9 seconds become 245, shown as 4m05s.
    const long whole = static_cast<long>(seconds);
    std::snprintf(text, sizeof text, "%ldm%02lds", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace vyr::host
