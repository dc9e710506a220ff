// What the hosts make of a repair's callbacks: item texts without their line
// ends, each item's fate after the all-repair step, and the counts.
#include "tools/host/repair_outcome.h"

#include <gtest/gtest.h>

namespace vyr::host {
namespace {

// Checks the helpers that turn repair callbacks into a report. ItemsOfRepair makes items from
// pairs of code and text, ApplyAllRepair then corrects their fates by path, and Tally counts them.
// ApplyAllRepair changes the findings in place and returns the events that match no item, so Tally
// needs both for a full count. LeftReasonOf turns a code into a key and a text.
TEST(RepairItemText, TakesOffTheLineEndsOfTheEvidence) {
  const struct {
    const char* text;
    const char* item;
  } cases[] = {
      {"HKCU\\Software\\Bad\r\n", "HKCU\\Software\\Bad"},
      {"HKCU\\Software\\Run \"Bad = c:\\bad.exe\"\r\n",
       "HKCU\\Software\\Run \"Bad = c:\\bad.exe\""},
      {"C:\\bad.dll\n", "C:\\bad.dll"},
      {"C:\\bad.dll", "C:\\bad.dll"},
      {"\r\n\r\n", ""},
      {"", ""},
      {nullptr, ""},
      {"a\r\nb\r\n", "a\r\nb"},  // only the end: an inner line end is the engine's text
  };
  for (const auto& c : cases)
    EXPECT_EQ(RepairItemText(c.text), c.item) << (c.text ? c.text : "null");
}

TEST(RepairOutcome, TheAllRepairStepDecidesWhatWasRemovedDeferredOrLeft) {
  std::vector<FindingOutcome> findings = {
      {0, "Sample.A", VYR_OK,
       ItemsOfRepair({{VYR_CB_REPAIR_ITEM, "C:\\shared.dll"}, {VYR_CB_REPAIR_ITEM, "C:\\a.dll"}})},
      {1, "Sample.B", VYR_PARTIAL,
       ItemsOfRepair({{VYR_CB_REPAIR_ITEM, "C:\\shared.dll"},
                      {VYR_CB_REPAIR_NO_COPY, "C:\\held.dll"},
                      {VYR_CB_REPAIR_ITEM, "C:\\busy.dll"}})},
  };
  // shared.dll is in both findings, but its one deferral changes the second and leaves the first
  // as removed. busy.dll was reported as an item and becomes left.
  const std::vector<ItemOutcome> others =
      ApplyAllRepair(findings, {{VYR_CB_REPAIR_DEFERRED, "C:\\shared.dll"},
                                {VYR_CB_REPAIR_NOT_DEFERRED, "C:\\busy.dll"},
                                {VYR_CB_REPAIR_DEFERRED, "C:\\of-no-item.dll"}});
  // The later repair's item is the pending one.
  EXPECT_EQ(findings[0].items,
            (std::vector<ItemOutcome>{{"C:\\shared.dll", ItemFate::kRemoved, VYR_CB_REPAIR_ITEM},
                                      {"C:\\a.dll", ItemFate::kRemoved, VYR_CB_REPAIR_ITEM}}));
  EXPECT_EQ(findings[1].items, (std::vector<ItemOutcome>{
                                   {"C:\\shared.dll", ItemFate::kDeferred, VYR_CB_REPAIR_DEFERRED},
                                   {"C:\\held.dll", ItemFate::kLeft, VYR_CB_REPAIR_NO_COPY},
                                   {"C:\\busy.dll", ItemFate::kLeft, VYR_CB_REPAIR_NOT_DEFERRED}}));
  EXPECT_EQ(others, (std::vector<ItemOutcome>{
                        {"C:\\of-no-item.dll", ItemFate::kDeferred, VYR_CB_REPAIR_DEFERRED}}));
  // Removed are shared.dll in the first finding and a.dll; deferred are shared.dll in the second
  // and the path of no item; left are held.dll and busy.dll. shared.dll thus counts twice, once
  // for each finding.
  EXPECT_EQ(Tally(findings, others), (RepairTally{2, 2, 2}));
  EXPECT_EQ(Tally({}), RepairTally{});
}

TEST(RepairOutcome, EveryReasonHasItsKeyAndAnUnknownCodeAGeneralOne) {
  const struct {
    int code;
    const char* key;
  } cases[] = {
      {VYR_CB_REPAIR_NO_COPY, "no_copy"},     {VYR_CB_REPAIR_PROTECTED, "protected"},
      {VYR_CB_REPAIR_LINK, "link"},           {VYR_CB_REPAIR_CHANGED, "changed"},
      {VYR_CB_REPAIR_NOT_EXACT, "not_exact"}, {VYR_CB_REPAIR_NOT_DEFERRED, "not_deferred"},
      {VYR_CB_REPAIR_ITEM, "left"},           {99, "left"},
  };
  // VYR_CB_REPAIR_ITEM is a known code but gives no reason for leaving anything, so it shares the
  // general key with 99.
  for (const auto& c : cases) {
    EXPECT_STREQ(LeftReasonOf(c.code).key, c.key) << c.code;
    EXPECT_NE(std::string(LeftReasonOf(c.code).text), "");
  }
}

}  // namespace
}  // namespace vyr::host
