#pragma once
// The one shared record of the running program: the portfolio being worked on, the
// interface language and font size, the change flags, the undo history and the
// window's look-up tables.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "models.hpp"
#include "snapshot.hpp"

namespace tallyloom {

// One step of the undo history: the whole portfolio, with the state that travels with it.
// The portfolio is held as shared frozen records (what the window records) or in its
// dictionary form.
struct HistorySnapshot {
    Json portfolio_data;
    std::optional<std::string> save_location;
    bool portfolio_dirty = false;
    bool recovered_session = false;
    std::shared_ptr<const PortfolioRecord> records;

    HistorySnapshot() = default;
    HistorySnapshot(Json data, std::optional<std::string> location, bool dirty, bool recovered,
                    std::shared_ptr<const PortfolioRecord> frozen = nullptr)
        : portfolio_data(std::move(data)),
          save_location(std::move(location)),
          portfolio_dirty(dirty),
          recovered_session(recovered),
          records(std::move(frozen)) {}
};

struct AppState {
    std::unique_ptr<Portfolio> portfolio;
    std::string current_language = "en";
    std::optional<int> font_size;
    bool portfolio_dirty = false;
    bool recovered_session = false;
    std::vector<HistorySnapshot> undo_stack;  // oldest first
    std::vector<HistorySnapshot> redo_stack;
    // The window keeps references to these three: they are cleared and refilled in
    // place, never replaced.
    std::unordered_map<std::string, Node*> tree_item_to_object;
    std::unordered_map<std::string, BaseItem*> kanban_item_to_object;
    std::unordered_map<const BaseItem*, Node*> child_to_parent;

    explicit AppState(std::unique_ptr<Portfolio> p) : portfolio(std::move(p)) {}
};

}  // namespace tallyloom
