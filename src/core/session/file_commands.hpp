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
// A portfolio read from `path`: its file is `path`, and it is saved as it is. With the
// fingerprint of the bytes it was read from (read_portfolio_settled), the session watches
// the file for other programs' changes; without one it does not.
CommandResult install_opened(Session& session, std::unique_ptr<Portfolio> portfolio, const std::string& path,
                             const std::optional<FileFingerprint>& fingerprint = std::nullopt);
// An example, as a new unsaved copy without a file.
CommandResult install_example(Session& session, std::unique_ptr<Portfolio> portfolio);
// A session continued from the recovery file, with the file and unsaved flag it had.
CommandResult install_recovered(Session& session, std::unique_ptr<Portfolio> portfolio,
                                const std::optional<std::string>& original_path, bool dirty);
// Checks and writes the portfolio to `path`. On success that becomes its file, watched as
// written, and the session is saved; on failure nothing changes and `problem` says why.
// Whether another program changed the file first is the caller's question to ask
// (FileWatchState::check_before_save).
CommandResult save_to(Session& session, const std::string& path);
// The portfolio has just been written to `path` (by save_portfolio_file, which gave
// `written`): that is its file now, watched as written, and the session is saved. Gives
// the status message.
Message mark_written(Session& session, const std::string& path, const FileFingerprint& written);

}  // namespace tallyloom
