#include "history.hpp"

namespace tallyloom {

void History::record(HistoryStep step) {
    undo_.push_back(std::move(step));
    if (undo_.size() > DEPTH) undo_.erase(undo_.begin(), undo_.begin() + static_cast<std::ptrdiff_t>(undo_.size() - DEPTH));
    redo_.clear();
    ++revision_;
}

void History::clear() {
    // Newest first: a later step may hold items that an earlier one points to.
    while (!redo_.empty()) redo_.pop_back();
    while (!undo_.empty()) undo_.pop_back();
}

HistoryStep History::take_undo() {
    HistoryStep step = std::move(undo_.back());
    undo_.pop_back();
    ++revision_;
    return step;
}

HistoryStep History::take_redo() {
    HistoryStep step = std::move(redo_.back());
    redo_.pop_back();
    ++revision_;
    return step;
}

}  // namespace tallyloom
