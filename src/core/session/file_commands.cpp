/*
 * Puts a new, opened, example or recovered portfolio into the session, or writes the current one
 * to a file, and returns the status message. Each installer first replaces the portfolio. It then
 * sets the file watch and the saved or changed state to match where the portfolio came from.
 * save_to writes first and calls mark_written only after the write succeeds, so a failed write
 * leaves the session as it was.
 */
#include "file_commands.hpp"

#include <exception>

namespace tallyloom {
namespace {

// These results leave select at 0 and set in_tree. save_to turns in_tree off again.
CommandResult done(Message message) {
    CommandResult result;
    result.outcome = CommandResult::Outcome::Done;
    result.message = std::move(message);
    result.in_tree = true;
    return result;
}

}  // namespace

CommandResult new_portfolio(Session& session, const std::string& name) {
    // replace_portfolio comes before mark_changed, so the new portfolio is unsaved from its first
    // moment.
    session.replace_portfolio(std::make_unique<Portfolio>(name));
    session.file_watch().forget();
    session.set_flags(session.dirty(), false);
    session.mark_changed();
    return done(Message{"status_portfolio_created", {{"name", name}}, {}});
}

CommandResult install_opened(Session& session, std::unique_ptr<Portfolio> portfolio, const std::string& path,
                             const std::optional<FileFingerprint>& fingerprint) {
    // The location is set before the portfolio goes to the session, so it is installed already
    // knowing its file.
    portfolio->save_location = path;
    session.replace_portfolio(std::move(portfolio));
    // Without a fingerprint any earlier watch is dropped, so the new portfolio is never compared
    // with another file.
    if (fingerprint) session.file_watch().watch(path, *fingerprint);
    else session.file_watch().forget();
    session.mark_saved();
    return done(Message{"status_portfolio_loaded", {{"path", path}}, {}});
}

CommandResult install_example(Session& session, std::unique_ptr<Portfolio> portfolio) {
    // Clearing the location makes the example a copy with no file, so saving it needs a path.
    portfolio->save_location.reset();
    // The name is read while `portfolio` still owns the portfolio, before ownership passes to the
    // session.
    const std::string name = portfolio->name;
    session.replace_portfolio(std::move(portfolio));
    session.file_watch().forget();
    session.set_flags(session.dirty(), false);
    session.mark_changed();
    return done(Message{"status_example_loaded", {{"name", name}}, {}});
}

CommandResult install_recovered(Session& session, std::unique_ptr<Portfolio> portfolio,
                                const std::optional<std::string>& original_path, bool dirty) {
    portfolio->save_location = original_path;
    session.replace_portfolio(std::move(portfolio));
    // Whatever the file holds by now was not read here: nothing to compare with.
    session.file_watch().forget();
    session.set_flags(dirty, true);
    return done(Message{"status_recovery_loaded", {}, {}});
}

CommandResult save_to(Session& session, const std::string& path) {
    FileFingerprint written;
    try {
        // PortfolioError is caught first so its rule and named values reach the result. Any other
        // exception gives only its message.
        written = save_portfolio_file(session.portfolio(), path);
    } catch (const PortfolioError& e) {
        return CommandResult::invalid(e);
    } catch (const std::exception& e) {
        return CommandResult::invalid(e.what());
    }
    CommandResult result = done(mark_written(session, path, written));
    result.in_tree = false;
    return result;
}

Message mark_written(Session& session, const std::string& path, const FileFingerprint& written) {
    // mark_written sets the location, then watches the file with the fingerprint of the bytes just
    // written, then marks the session saved.
    session.portfolio().save_location = path;
    session.file_watch().watch(path, written);
    session.mark_saved();
    return Message{"status_portfolio_saved", {{"path", path}}, {}};
}

}  // namespace tallyloom
