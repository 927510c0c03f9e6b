#pragma once
// What a command reports: whether it changed the portfolio, the message for the status
// line or a box, and what the views show afterwards.
#include <string>
#include <utility>
#include <vector>

#include "models.hpp"

namespace tallyloom {

// A translation key with its named values. A value is a plain text, or, when `keyed`,
// itself a translation key (an item kind, a column name) the window looks up.
struct Message {
    std::string key;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::pair<std::string, std::string>> keyed;

    bool empty() const { return key.empty(); }
};

struct CommandResult {
    enum class Outcome {
        Done,     // the portfolio changed: one undo step
        Refused,  // the change does not apply; `message` says why, for the status line
        Invalid,  // the change would break the portfolio's rules; `problem` says how
        Nothing,  // nothing to do and nothing to say (a drop where the item already is)
    };
    Outcome outcome = Outcome::Nothing;
    Message message;
    std::string problem;  // the rule's own message, naming the item
    // The rule and its named values, to word the problem in the user's language.
    PortfolioRule rule = PortfolioRule::other;
    std::vector<std::pair<std::string, std::string>> rule_values;
    // What to select afterwards: an item (its card, or its tree node when `in_tree`), or 0.
    ItemId select = 0;
    bool in_tree = false;

    bool done() const { return outcome == Outcome::Done; }

    static CommandResult refused(Message m) {
        CommandResult r;
        r.outcome = Outcome::Refused;
        r.message = std::move(m);
        return r;
    }
    static CommandResult invalid(std::string problem) {
        CommandResult r;
        r.outcome = Outcome::Invalid;
        r.problem = std::move(problem);
        return r;
    }
    static CommandResult invalid(const PortfolioError& breach) {
        CommandResult r;
        r.outcome = Outcome::Invalid;
        r.problem = breach.what();
        r.rule = breach.rule();
        r.rule_values = breach.values();
        return r;
    }
    static CommandResult nothing() { return {}; }
};

// The translation key of an item kind ("item_project" ... "item_activity").
const char* item_type_key(NodeKind kind);
// The translation key of a board column's name by status.
const char* column_key(int status);
// The translation key that words a rule in the user's language, with the rule's named
// values; empty for PortfolioRule::other, whose English message is all there is.
const char* rule_key(PortfolioRule rule);

}  // namespace tallyloom
