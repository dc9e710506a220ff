// The order in which a list shows its rows once the user sorted it by a
// column, and which row of the data each shown row is: a button acts on
// the data's row, never on whatever now stands at the shown position.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vyr::gui {

class RowOrder {
 public:
  // One entry per row, of one key per column, compared as text; a new set
  // keeps the column and direction chosen before. Until SortBy the rows
  // show as given.
  void SetKeys(std::vector<std::vector<std::wstring>> keys);

  // A click on a column's header: ascending, or the other way round when it
  // was sorted by that column already.
  void SortBy(std::size_t column);

  std::optional<std::size_t> column() const { return column_; }
  bool descending() const { return descending_; }

  std::size_t size() const { return order_.size(); }
  // The data's row shown at `shown`.
  std::size_t DataRow(std::size_t shown) const { return order_[shown]; }

 private:
  void Sort();

  std::vector<std::vector<std::wstring>> keys_;
  std::vector<std::size_t> order_;
  std::optional<std::size_t> column_;
  bool descending_ = false;
};

}  // namespace vyr::gui
