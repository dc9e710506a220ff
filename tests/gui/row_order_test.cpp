// A sorted list acts on the row the user chose, wherever sorting put it.
#include <gtest/gtest.h>

#include "tools/vyrgui/row_order.h"

namespace vyr::gui {
namespace {

std::vector<std::size_t> Shown(const RowOrder& order) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < order.size(); ++i) rows.push_back(order.DataRow(i));
  return rows;
}

TEST(RowOrder, SortingMapsEachShownRowToItsDataRow) {
  RowOrder order;
  order.SetKeys({{L"2026-12-01", L"b", L"030"},
                 {L"2026-12-03", L"a", L"010"},
                 {L"2026-12-02", L"a", L"020"}});
  EXPECT_EQ(Shown(order), (std::vector<std::size_t>{0, 1, 2}));  // as given until sorted
  order.SortBy(0);
  EXPECT_EQ(Shown(order), (std::vector<std::size_t>{0, 2, 1}));
  order.SortBy(0);  // the same column again: the other way round
  EXPECT_TRUE(order.descending());
  EXPECT_EQ(Shown(order), (std::vector<std::size_t>{1, 2, 0}));
  order.SortBy(1);  // equal keys keep the order they came in
  EXPECT_FALSE(order.descending());
  EXPECT_EQ(Shown(order), (std::vector<std::size_t>{1, 2, 0}));
  order.SortBy(2);
  EXPECT_EQ(Shown(order), (std::vector<std::size_t>{1, 2, 0}));

  // New rows (after a delete) are sorted as the user chose.
  order.SortBy(2);
  order.SetKeys({{L"x", L"z", L"005"}, {L"y", L"y", L"100"}});
  EXPECT_EQ(Shown(order), (std::vector<std::size_t>{1, 0}));
  order.SetKeys({});
  EXPECT_EQ(order.size(), 0u);
}

}  // namespace
}  // namespace vyr::gui
