#include "workbook/CXCellGrid.h"

namespace {

constexpr int kMaxRow = 1048576;

} // namespace

std::optional<CXCellGrid::Position> CXCellGrid::PlainPosition(std::wstring_view address) {
    std::size_t i = 0;
    int column = 0;
    for (; i < address.size() && i < 3 && address[i] >= L'A' && address[i] <= L'Z'; ++i) {
        column = column * 26 + (address[i] - L'A' + 1);
    }
    // Three letters reach ZZZ, the last column, at most.
    if (i == 0 || i == address.size() || address[i] < L'1' || address[i] > L'9') {
        return std::nullopt;
    }
    int row = 0;
    for (; i < address.size(); ++i) {
        if (address[i] < L'0' || address[i] > L'9' || row > kMaxRow / 10) {
            return std::nullopt;
        }
        row = row * 10 + (address[i] - L'0');
    }
    if (row > kMaxRow) {
        return std::nullopt;
    }
    return Position{row, column};
}

CXCell* CXCellGrid::At(Position position) const {
    const auto row = static_cast<std::size_t>(position.row - 1);
    const auto column = static_cast<std::size_t>(position.column - 1);
    return row < rows_.size() && column < rows_[row].size() ? rows_[row][column] : nullptr;
}

void CXCellGrid::Put(Position position, CXCell* cell) {
    const auto row = static_cast<std::size_t>(position.row - 1);
    const auto column = static_cast<std::size_t>(position.column - 1);
    if (row >= rows_.size()) {
        rows_.resize(row + 1);
    }
    if (column >= rows_[row].size()) {
        rows_[row].resize(column + 1, nullptr);
    }
    rows_[row][column] = cell;
}

void CXCellGrid::Remove(Position position, const CXCell* cell) {
    const auto row = static_cast<std::size_t>(position.row - 1);
    const auto column = static_cast<std::size_t>(position.column - 1);
    if (row < rows_.size() && column < rows_[row].size() && rows_[row][column] == cell) {
        rows_[row][column] = nullptr;
    }
}
