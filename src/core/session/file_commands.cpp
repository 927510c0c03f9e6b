#include "file_commands.hpp"

#include <exception>

namespace tallyloom {
namespace {

CommandResult done(Message message) {
    CommandResult result;
    result.outcome = CommandResult::Outcome::Done;
    result.message = std::move(message);
    result.in_tree = true;
    return result;
}

}  // namespace

CommandResult new_portfolio(Session& session, const std::string& name) {
    session.replace_portfolio(std::make_unique<Portfolio>(name));
    session.set_flags(session.dirty(), false);
    session.mark_changed();
    return done(Message{"status_portfolio_created", {{"name", name}}, {}});
}

CommandResult install_opened(Session& session, std::unique_ptr<Portfolio> portfolio, const std::string& path) {
    portfolio->save_location = path;
    session.replace_portfolio(std::move(portfolio));
    session.mark_saved();
    return done(Message{"status_portfolio_loaded", {{"path", path}}, {}});
}

CommandResult install_example(Session& session, std::unique_ptr<Portfolio> portfolio) {
    portfolio->save_location.reset();
    const std::string name = portfolio->name;
    session.replace_portfolio(std::move(portfolio));
    session.set_flags(session.dirty(), false);
    session.mark_changed();
    return done(Message{"status_example_loaded", {{"name", name}}, {}});
}

CommandResult install_recovered(Session& session, std::unique_ptr<Portfolio> portfolio,
                                const std::optional<std::string>& original_path, bool dirty) {
    portfolio->save_location = original_path;
    session.replace_portfolio(std::move(portfolio));
    session.set_flags(dirty, true);
    return done(Message{"status_recovery_loaded", {}, {}});
}

CommandResult save_to(Session& session, const std::string& path) {
    try {
        session.portfolio().save_to_json(path);
    } catch (const std::exception& e) {
        return CommandResult::invalid(e.what());
    }
    CommandResult result = done(mark_written(session, path));
    result.in_tree = false;
    return result;
}

Message mark_written(Session& session, const std::string& path) {
    session.portfolio().save_location = path;
    session.mark_saved();
    return Message{"status_portfolio_saved", {{"path", path}}, {}};
}

}  // namespace tallyloom
