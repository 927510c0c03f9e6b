#pragma once
// The commands that replace the whole portfolio or write it to its file. Asking for
// names and files, and the question before unsaved work is dropped, are the window's;
// these make the session what the answer calls for.
#include <memory>
#include <optional>
#include <string>

#include "command_result.hpp"
#include "session.hpp"

namespace tallyloom {

// A new empty portfolio with this name; unsaved from its first moment.
CommandResult new_portfolio(Session& session, const std::string& name);
// A portfolio read from `path`: its file is `path`, and it is saved as it is.
CommandResult install_opened(Session& session, std::unique_ptr<Portfolio> portfolio, const std::string& path);
// An example, as a new unsaved copy without a file.
CommandResult install_example(Session& session, std::unique_ptr<Portfolio> portfolio);
// A session continued from the recovery file, with the file and unsaved flag it had.
CommandResult install_recovered(Session& session, std::unique_ptr<Portfolio> portfolio,
                                const std::optional<std::string>& original_path, bool dirty);
// Checks and writes the portfolio to `path`. On success that becomes its file and the
// session is saved; on failure nothing changes and `problem` says why.
CommandResult save_to(Session& session, const std::string& path);
// The portfolio has just been written to `path` (by Portfolio::save_to_json): that is its
// file now, and the session is saved. Gives the status message.
Message mark_written(Session& session, const std::string& path);

}  // namespace tallyloom
