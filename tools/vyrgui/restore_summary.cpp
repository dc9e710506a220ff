/*
 * Turns what a restore reported into text for the user: a message of limited length, rows for a
 * list, a status line and a window title. The message and the rows walk the same three lists,
 * restored, kept and skipped, in the same order, and both pass a skipped object's reason through
 * ReasonText. Only the message is cut: Shown decides how many lines each list gets before AddList
 * writes it. Nothing is stored between calls.
 */
#include "tools/vyrgui/restore_summary.h"

#include <algorithm>
#include <array>
#include <vector>

#include "tools/vyrgui/texts.h"
#include "vyr/engine.h"

namespace vyr::gui {

namespace {

// The engine's reason as the user reads it; a reason this host does not
// know is shown as the engine wrote it.
std::string ReasonText(const std::string& reason) {
  // The table holds the address of each text pointer, since an address is a constant expression
  // while the value of a pointer defined in texts.cpp cannot be read in one here.
  static constexpr struct {
    const char* reason;
    const char* const* text;
  } kReasons[] = {
      {VYR_RESTORE_CANNOT_OPEN, &text::kRestoreWhyCannotOpen},
      {VYR_RESTORE_DAMAGED, &text::kRestoreWhyDamaged},
      {VYR_RESTORE_EMPTY, &text::kRestoreWhyEmpty},
      {VYR_RESTORE_NO_ROOM, &text::kRestoreWhyNoRoom},
      {VYR_RESTORE_PROTECTED, &text::kRestoreWhyProtected},
      {VYR_RESTORE_NOT_BACKED_UP, &text::kRestoreWhyNotBackedUp},
      {VYR_RESTORE_DELETION, &text::kRestoreWhyDeletion},
      {VYR_RESTORE_NOT_A_PATH, &text::kRestoreWhyNotAPath},
      {VYR_RESTORE_LINK, &text::kRestoreWhyLink},
      {VYR_RESTORE_CANNOT_WRITE, &text::kRestoreWhyCannotWrite},
  };
  for (const auto& r : kReasons) {
    if (reason == r.reason) return *r.text;
  }
  return reason.empty() ? text::kRestoreWhyUnknown : reason;
}

// How many lines each list shows: at most maxLines each and twice that in
// all, so that three long lists still fit on a screen. Short lists show
// whole; the long ones share what is left evenly.
std::array<std::size_t, 3> Shown(const std::array<std::size_t, 3>& sizes, std::size_t maxLines) {
  std::array<std::size_t, 3> order{0, 1, 2}, shown{};
  // Shortest list first: what it leaves unused is still in the budget when the longer ones are
  // served. With sizes {40, 3, 20} and maxLines 15 the budget is 30: the list of 3 takes 3, that
  // of 20 gets 27 / 2 = 13, and that of 40 the last 14.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
  std::size_t budget = 2 * maxLines;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t share = budget / (order.size() - i);
    shown[order[i]] = std::min({sizes[order[i]], maxLines, share});
    budget -= shown[order[i]];
  }
  return shown;
}

// A heading and the first `shown` of its lines.
void AddList(std::string& out, const char* heading, const std::vector<std::string>& lines,
             std::size_t shown) {
  if (lines.empty()) return;
  out += "\n\n";
  out += heading;
  // shown must not exceed lines.size(); Shown keeps to that by taking the size into its minimum.
  for (std::size_t i = 0; i < shown; ++i) out += "\n    " + lines[i];
  if (lines.size() > shown) {
    out += "\n" + text::Format(text::kRestoreMore, {std::to_string(lines.size() - shown)});
  }
}

}  // namespace

std::string RestoreReportText(host::RestoreStatus status, const host::RestoreReport& report,
                              const std::string& threat, const std::string& archive,
                              std::size_t maxLines) {
  const char* heading = status == host::RestoreStatus::kRestored  ? text::kRestored
                        : status == host::RestoreStatus::kPartial ? text::kRestoredPart
                                                                  : text::kRestoredNothing;
  std::string out = text::Format(heading, {threat, archive});
  std::vector<std::string> kept, skipped;
  // An empty copy means there is no copy to name, so the wording without a second placeholder is
  // used.
  for (const host::KeptObject& k : report.kept) {
    kept.push_back(k.copy.empty() ? text::Format(text::kRestoreKeptValue, {k.object})
                                  : text::Format(text::kRestoreKeptFile, {k.object, k.copy}));
  }
  for (const host::SkippedObject& s : report.skipped) {
    skipped.push_back(text::Format(text::kRestoreSkipped, {s.object, ReasonText(s.reason)}));
  }
  // The indexes of shown follow this order of sizes, so the three AddList calls must keep it.
  const std::array<std::size_t, 3> shown =
      Shown({report.restored.size(), kept.size(), skipped.size()}, maxLines);
  AddList(out, text::kRestoredItems, report.restored, shown[0]);
  AddList(out, text::kRestoreKeptItems, kept, shown[1]);
  AddList(out, text::kRestoreSkippedItems, skipped, shown[2]);
  // A skipped object brings its own reason, so this sentence is added just when nothing was
  // restored and none is listed.
  if (status == host::RestoreStatus::kNothing && report.skipped.empty()) {
    out += "\n\n";
    out += text::kRestoreNoReason;
  }
  return out;
}

// Each row has three cells, so a restored object, which has no detail, gets an empty one. Unlike
// the message, the rows are not cut.
std::vector<std::vector<std::string>> RestoreRows(const host::RestoreReport& report) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& object : report.restored) {
    rows.push_back({text::kRestoreRowRestored, object, ""});
  }
  for (const host::KeptObject& k : report.kept) {
    rows.push_back({text::kRestoreRowKept, k.object,
                    k.copy.empty() ? std::string(text::kRestoreRowKeptValue)
                                   : text::Format(text::kRestoreRowKeptCopy, {k.copy})});
  }
  for (const host::SkippedObject& s : report.skipped) {
    rows.push_back({text::kRestoreRowSkipped, s.object, ReasonText(s.reason)});
  }
  return rows;
}

std::string RestoreStatusText(const host::RestoreReport& report) {
  const host::RestoreCounts c = report.Counts();
  return text::Format(text::kStatusRestored, {std::to_string(c.restored), std::to_string(c.kept),
                                              std::to_string(c.skipped)});
}

const char* RestoreTitle(host::RestoreStatus status) {
  // There is no default label: kNothing and a value outside the enumeration both reach the return
  // after the switch.
  switch (status) {
    case host::RestoreStatus::kRestored:
      return text::kTitleRestored;
    case host::RestoreStatus::kPartial:
      return text::kTitleRestorePartial;
    case host::RestoreStatus::kNothing:
      break;
  }
  return text::kTitleRestoreNothing;
}

}  // namespace vyr::gui
