/*
 * Works out the fate of each item from the repair callbacks and counts the results. ItemsOfRepair
 * makes the first list for one finding; ApplyAllRepair later overwrites entries of those lists in
 * place, so it has to run after them. Tally then counts the findings' items together with the ones
 * ApplyAllRepair returned, which belong to no finding.
 */
#include "tools/host/repair_outcome.h"

#include <algorithm>

namespace vyr::host {

namespace {

constexpr LeftReason kReasons[] = {
    {VYR_CB_REPAIR_NO_COPY, "no_copy", "no verified backup copy of it could be made"},
    {VYR_CB_REPAIR_PROTECTED, "protected", "a protected system object"},
    {VYR_CB_REPAIR_LINK, "link", "it is, holds, or is reached through a link"},
    {VYR_CB_REPAIR_CHANGED, "changed",
     "it is not the object that was copied: changed, replaced or added to since"},
    {VYR_CB_REPAIR_NOT_EXACT, "not_exact",
     "its real name is outside the system code page: it cannot be reached as shown"},
    {VYR_CB_REPAIR_NOT_DEFERRED, "not_deferred",
     "it could neither be removed nor written to the fix script (it is in use, or this "
     "account may not remove it: run as administrator)"},
};
// Its code is 0 whatever code was looked up, so a caller that needs the real one must keep it, as
// ItemOutcome does.
constexpr LeftReason kOtherReason = {0, "left", "left in place"};

}  // namespace

std::string RepairItemText(const char* text) {
  // A null text becomes an empty item.
  std::string item = text ? text : "";
  while (!item.empty() && (item.back() == '\n' || item.back() == '\r')) item.pop_back();
  return item;
}

const LeftReason& LeftReasonOf(int code) {
  for (const LeftReason& reason : kReasons) {
    if (reason.code == code) return reason;
  }
  return kOtherReason;
}

std::vector<ItemOutcome> ItemsOfRepair(const std::vector<RepairEvent>& events) {
  std::vector<ItemOutcome> items;
  for (const RepairEvent& e : events) {
    // Any code but VYR_CB_REPAIR_ITEM counts as left in place, including one that has no entry in
    // kReasons.
    const bool removed = e.code == VYR_CB_REPAIR_ITEM;
    items.push_back({e.text, removed ? ItemFate::kRemoved : ItemFate::kLeft, e.code});
  }
  return items;
}

std::vector<ItemOutcome> ApplyAllRepair(std::vector<FindingOutcome>& findings,
                                        const std::vector<RepairEvent>& events) {
  std::vector<ItemOutcome> others;
  for (const RepairEvent& e : events) {
    const bool deferred = e.code == VYR_CB_REPAIR_DEFERRED;
    const ItemOutcome outcome{e.text, deferred ? ItemFate::kDeferred : ItemFate::kLeft, e.code};
    // The same text in two findings (a file both name): the later repair
    // is the one whose removal is pending.
    ItemOutcome* match = nullptr;
    // Searches from the last finding back and takes only items still marked removed, so an
    // overwritten item cannot match again. If findings 0 and 1 both removed "x" and two events
    // name "x", the first changes finding 1 and the second finding 0.
    for (auto f = findings.rbegin(); f != findings.rend() && !match; ++f) {
      const auto it = std::find_if(f->items.begin(), f->items.end(), [&](const ItemOutcome& i) {
        return i.fate == ItemFate::kRemoved && i.text == e.text;
      });
      if (it != f->items.end()) match = &*it;
    }
    if (match) {
      *match = outcome;
    } else {
      // No removed item has this text, so the event is kept as an item of its own and still
      // reaches the tally.
      others.push_back(outcome);
    }
  }
  return others;
}

RepairTally Tally(const std::vector<FindingOutcome>& findings,
                  const std::vector<ItemOutcome>& others) {
  RepairTally tally;
  const auto count = [&](const ItemOutcome& item) {
    switch (item.fate) {
      case ItemFate::kRemoved:
        ++tally.removed;
        break;
      case ItemFate::kDeferred:
        ++tally.deferred;
        break;
      case ItemFate::kLeft:
        ++tally.left;
        break;
    }
  };
  for (const FindingOutcome& f : findings) std::for_each(f.items.begin(), f.items.end(), count);
  std::for_each(others.begin(), others.end(), count);
  return tally;
}

}  // namespace vyr::host
