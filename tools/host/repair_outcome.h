// What a repair run did to each item, from the engine's results and
// callbacks, as every host tells it: removed now, removed at the next start
// of Windows (in the fix script), or left in place with the engine's reason.
// An item is counted as removed only when nothing named it again after its
// callback 4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vyr/engine.h"

namespace vyr::host {

// One text the engine sent about an item while repairing (codes 4, 9 to 14
// and 18), its line end taken off.
struct RepairEvent {
  int code = VYR_CB_REPAIR_ITEM;
  std::string text;
  bool operator==(const RepairEvent&) const = default;
};

// The item text of a callback: the engine sends registry items with their
// evidence line's CR LF, which no list or JSON string should carry.
std::string RepairItemText(const char* text);

// Why the engine left an item in place: the callback code, a short key for
// JSON, and the words for the user.
struct LeftReason {
  int code;
  const char* key;
  const char* text;
};

// The reason of a callback code; an unknown code gets a general one.
const LeftReason& LeftReasonOf(int code);

enum class ItemFate { kRemoved, kDeferred, kLeft };

struct ItemOutcome {
  std::string text;
  ItemFate fate = ItemFate::kRemoved;
  int code = VYR_CB_REPAIR_ITEM;  // for one left in place: the reason's callback code
  bool operator==(const ItemOutcome&) const = default;
};

struct FindingOutcome {
  int32_t index = -1;
  std::string threatName;
  int result = 0;  // VYR_Repair's result
  std::vector<ItemOutcome> items;
};

struct RepairTally {
  int removed = 0;
  int deferred = 0;  // removed at the next start of Windows
  int left = 0;
  bool operator==(const RepairTally&) const = default;
};

// The items of one VYR_Repair, in the order of its callbacks.
std::vector<ItemOutcome> ItemsOfRepair(const std::vector<RepairEvent>& events);

// VYR_AllRepair's callbacks: 18 marks the item of that text deferred, 12 left
// in place (the latest repair's item of that text). Events that name no item
// of `findings` come back as items of their own.
std::vector<ItemOutcome> ApplyAllRepair(std::vector<FindingOutcome>& findings,
                                        const std::vector<RepairEvent>& events);

RepairTally Tally(const std::vector<FindingOutcome>& findings,
                  const std::vector<ItemOutcome>& others = {});

}  // namespace vyr::host
