#pragma once
// The find bar above the tree: a search field and quick filters (overdue only, one
// responsible person, hide Done). While anything is asked for, the tree and the timeline
// show only the found items and their holders, and the board only the cards of found
// items (and of holders of found ones, so that the user can go down to them). Finding
// never changes the portfolio, its history or its unsaved flag.
#include <QComboBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "find_index.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tallyloom {

class KanbanGUI;

// A drop-down that asks for its entries just before it opens (the people of the plan
// change with every edit; listing them on each edit would cost every edit).
class PeopleBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> before_popup;
    void showPopup() override {
        if (before_popup) before_popup();
        QComboBox::showPopup();
    }
    // QComboBox keeps the least size it first worked out through later font changes (a
    // box made at 72 pt stayed that high at 12 pt); its size hint follows the font, and
    // with the least contents length it asks for it is the least size too.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

class FindBar : public QWidget {
    Q_OBJECT

public:
    FindBar(KanbanGUI& gui, QWidget* parent);
    ~FindBar() override;

    QLineEdit* field() const { return field_; }
    QLabel* count_label() const { return count_; }
    QCheckBox* overdue_box() const { return overdue_; }
    PeopleBox* person_box() const { return person_; }
    QCheckBox* finished_box() const { return finished_; }

    FindQuery query() const;
    // What the views show now; inactive when nothing is asked for.
    const FindResult& result() const { return result_; }
    // Works the query out now and filters the tree and the board.
    void apply();
    // Shows the next found item (+1) or the previous one (-1): its card on the board, its
    // holder focused in the tree.
    void step(int direction);
    // Asks for nothing again: the whole tree with its open branches, every card.
    void clear();
    // An item the user has just added: while the search lasts it is shown and counted as
    // found, whatever it holds, so that it does not vanish from under the user's eyes.
    void show_added(ItemId id);
    // Another portfolio is about to be opened: the items kept in sight, the found item
    // shown last and a holder standing in for a hidden node are the old one's. The
    // search itself goes on in the new portfolio.
    void forget_portfolio();
    // The count says where the selected item stands among the found ones ("2 of 5"), and
    // the next step goes on from it; run whenever the selection changes.
    void show_position();
    // Puts the keyboard focus in the search field, its text selected.
    void focus_field();
    // The people of the plan, "everyone" first; the choice is kept when the person is
    // still there.
    void refresh_people();
    // Makes the find index and the room for its results, and has the timeline measure
    // the dates below every holder, so that typing never waits for them: done when the
    // search field takes the focus.
    void prepare();
    void apply_texts();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handle_key(QObject* watched, QEvent* event);
    // The node the tree is to focus after the rows changed: `focused`, or while a filter
    // hides it its nearest shown holder; the hidden node comes back once it is shown
    // again or the filter ends, unless the user chose another node meanwhile.
    const Node* node_to_focus(const Node* focused, bool filtered);
    // A filter the pane cuts shows its text whole as its tooltip.
    static void tip_if_cut(QCheckBox* box);

    // The selected item (card, timeline row or tree node) when it is a found one, else 0.
    ItemId selected_match() const;
    // "3 found", or "1 of 3" while a found item is selected.
    QString count_text() const;

    KanbanGUI& gui_;
    std::unique_ptr<FindIndex> index_;  // made when find is first used
    FindResult result_;
    std::vector<ItemId> added_;  // shown as found until the search ends
    ItemId current_ = 0;  // the found item shown last
    bool standing_in_ = false;  // stand_in_ is focused in the place of hidden_
    ItemId hidden_ = 0;
    ItemId stand_in_ = 0;  // 0: the portfolio
    QLineEdit* field_ = nullptr;
    QLabel* count_ = nullptr;
    QCheckBox* overdue_ = nullptr;
    PeopleBox* person_ = nullptr;
    QCheckBox* finished_ = nullptr;
    QTimer refilter_job_;  // after a change of the portfolio
    bool clearing_ = false;
    bool applying_ = false;
};

}  // namespace tallyloom
