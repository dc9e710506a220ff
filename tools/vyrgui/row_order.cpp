/*
 * Sorts a list of row indexes while the keys stay where they are, so a shown position can still be
 * traced to its data row.
 */
#include "tools/vyrgui/row_order.h"

#include <algorithm>
#include <numeric>

namespace vyr::gui {

void RowOrder::SetKeys(std::vector<std::vector<std::wstring>> keys) {
  keys_ = std::move(keys);
  order_.resize(keys_.size());
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  Sort();
}

void RowOrder::SortBy(std::size_t column) {
  // Clicks on columns 2, 2, 2, 0 sort ascending, descending, ascending, ascending.
  descending_ = column_ == column && !descending_;
  column_ = column;
  // Starting from the data order keeps an earlier sort from deciding ties.
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  Sort();
}

void RowOrder::Sort() {
  if (!column_) return;
  const std::size_t c = *column_;
  // Stable: rows of equal keys keep the order they came in (newest first).
  std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
    const std::wstring empty;
    // A row too short for the column sorts as if its key were empty.
    const std::wstring& ka = c < keys_[a].size() ? keys_[a][c] : empty;
    const std::wstring& kb = c < keys_[b].size() ? keys_[b][c] : empty;
    return descending_ ? kb < ka : ka < kb;
  });
}

}  // namespace vyr::gui
