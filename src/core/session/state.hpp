#pragma once
// The one shared record of the running program: the working session (the portfolio, its
// flags and its history), the interface language and the font size.
#include <memory>
#include <optional>
#include <string>

#include "models.hpp"
#include "session.hpp"

namespace tallyloom {

struct AppState {
    Session session;
    std::string current_language = "en";
    std::optional<int> font_size;

    explicit AppState(std::unique_ptr<Portfolio> p) : session(std::move(p)) {}
};

}  // namespace tallyloom
