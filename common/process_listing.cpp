/*
 * Turns a list of processes and their modules into text and back. The writer walks the list once
 * and puts each process line before the lines of its modules. The reader moves one cursor over the
 * text, picks a line reader by the tag at the cursor, and hands out the list only after a closing
 * line whose count agrees. A failure at any point drops all that was read so far.
 */
#include "common/process_listing.h"

#include "common/text.h"

namespace vyr {

namespace {

// 18 digits stay below the int64_t maximum, which has 19, so a number within this width cannot
// overflow.
constexpr std::size_t kNumberDigits = 18;
constexpr std::size_t kLengthDigits = 4;

void AppendPath(std::string& out, std::string_view path) {
  out += std::to_string(path.size());
  out += ':';
  out += path;
}

// Reads a listing front to back; every read checks what is left first.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}

  bool AtEnd() const { return rest_.empty(); }

  // A mismatch consumes nothing, so the caller can try one tag after another at the same place.
  bool Literal(std::string_view literal) {
    if (!rest_.starts_with(literal)) return false;
    rest_.remove_prefix(literal.size());
    return true;
  }

  // Digits up to the next blank, end of line or colon; no leading zero, so
  // that a listing has one spelling.
  std::optional<int64_t> Number(std::size_t maxDigits) {
    const std::size_t end = rest_.find_first_of(" \n:");
    // A lone "0" passes because end is 1, while "07" is refused. The character that stopped the
    // digits stays unread, for the caller to check.
    if (end == std::string_view::npos || (end > 1 && rest_.front() == '0')) return std::nullopt;
    const std::optional<int64_t> value = ParseDigits(rest_.substr(0, end), maxDigits);
    if (value) rest_.remove_prefix(end);
    return value;
  }

  // The length alone bounds the path, so "3:a b" yields "a b" and a blank or line end inside a
  // path does no harm.
  std::optional<std::string> Path(std::size_t maxBytes) {
    const std::optional<int64_t> length = Number(kLengthDigits);
    if (!length || static_cast<std::size_t>(*length) > maxBytes || !Literal(":")) {
      return std::nullopt;
    }
    const auto bytes = static_cast<std::size_t>(*length);
    // substr would quietly shorten a path that runs past the end of the text, so the size is
    // checked first.
    if (rest_.size() < bytes) return std::nullopt;
    const std::string_view path = rest_.substr(0, bytes);
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    rest_.remove_prefix(bytes);
    return std::string(path);
  }

 private:
  std::string_view rest_;
};

bool ReadProcessLine(Cursor& in, ListedProcess& process) {
  const std::optional<int64_t> id = in.Number(kNumberDigits);
  // Checked before the narrowing below, where 4294967296 would otherwise become process 0.
  if (!id || *id > UINT32_MAX || !in.Literal(" ")) return false;
  const std::optional<int64_t> start = in.Number(kNumberDigits);
  if (!start || !in.Literal(" ")) return false;
  std::optional<std::string> image = in.Path(kListedPathBytes);
  if (!image || !in.Literal(" ")) return false;
  std::optional<std::string> longImage = in.Path(kListedLongPathBytes);
  if (!longImage || !in.Literal("\n")) return false;
  // The fields are filled only once the whole line has been read, so a failed line leaves the
  // process untouched.
  process.processId = static_cast<uint32_t>(*id);
  process.startTime = static_cast<uint64_t>(*start);
  process.imagePath = std::move(*image);
  process.longImagePath = std::move(*longImage);
  return true;
}

bool ReadModuleLine(Cursor& in, ListedModule& module) {
  std::optional<std::string> path = in.Path(kListedPathBytes);
  if (!path || !in.Literal(" ")) return false;
  std::optional<std::string> longPath = in.Path(kListedLongPathBytes);
  if (!longPath || !in.Literal("\n")) return false;
  module.path = std::move(*path);
  module.longPath = std::move(*longPath);
  return true;
}

}  // namespace

std::string WriteProcessListing(const std::vector<ListedProcess>& processes) {
  std::string out(kProcessListingHeader);
  out += '\n';
  for (const ListedProcess& p : processes) {
    out += "p " + std::to_string(p.processId) + ' ' + std::to_string(p.startTime) + ' ';
    AppendPath(out, p.imagePath);
    out += ' ';
    AppendPath(out, p.longImagePath);
    out += '\n';
    for (const ListedModule& m : p.modules) {
      out += "m ";
      AppendPath(out, m.path);
      out += ' ';
      AppendPath(out, m.longPath);
      out += '\n';
    }
  }
  out += "end " + std::to_string(processes.size()) + '\n';
  return out;
}

std::optional<std::vector<ListedProcess>> ReadProcessListing(std::string_view text) {
  if (text.size() > kListingBytes) return std::nullopt;
  Cursor in(text);
  if (!in.Literal(kProcessListingHeader) || !in.Literal("\n")) return std::nullopt;
  std::vector<ListedProcess> processes;
  for (;;) {
    if (in.Literal("p ")) {
      // Tested before the line is read, so the list never grows past its limit.
      if (processes.size() == kListedProcesses) return std::nullopt;
      ListedProcess process;
      if (!ReadProcessLine(in, process)) return std::nullopt;
      processes.push_back(std::move(process));
    } else if (in.Literal("m ")) {
      // A module belongs to the process line before it.
      if (processes.empty() || processes.back().modules.size() == kListedModulesPerProcess) {
        return std::nullopt;
      }
      ListedModule module;
      if (!ReadModuleLine(in, module)) return std::nullopt;
      processes.back().modules.push_back(std::move(module));
    } else if (in.Literal("end ")) {
      const std::optional<int64_t> count = in.Number(kNumberDigits);
      if (!count || static_cast<std::size_t>(*count) != processes.size() || !in.Literal("\n") ||
          !in.AtEnd()) {
        return std::nullopt;
      }
      return processes;
    } else {
      // Text that runs out before the closing line also lands here, as no tag matches an empty
      // rest. Every other pass consumes a tag or returns, so the loop ends.
      return std::nullopt;
    }
  }
}

}  // namespace vyr
