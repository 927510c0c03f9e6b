#include "find_bar.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QAbstractItemView>

#include "board_model.hpp"
#include "display_text.hpp"
#include "kanban_gui.hpp"
#include "structure.hpp"
#include "timeline_view.hpp"
#include "tree_view.hpp"

namespace tallyloom {
namespace {

// The tree's rows are set anew and its current node put back: the views that follow the
// current node (the timeline redoes its rows for it) hear of it only when it is another
// node than before. A reset of the rows drops the current node without a word, so a
// node no longer shown is not told either.
class QuietCurrent {
public:
    explicit QuietCurrent(TreeView& tree) : tree_(tree), before_(tree.current_node()), blocker_(&tree) {}
    ~QuietCurrent() {
        blocker_.unblock();
        Node* now = tree_.current_node();
        if (now != nullptr && now != before_) emit tree_.current_node_changed(now);
    }
    QuietCurrent(const QuietCurrent&) = delete;
    QuietCurrent& operator=(const QuietCurrent&) = delete;

private:
    TreeView& tree_;
    Node* before_;
    QSignalBlocker blocker_;
};

}  // namespace

const Node* FindBar::node_to_focus(const Node* focused, bool filtered) {
    // The user's node, unless the filter put a holder of it in its place.
    const Node* wanted = focused;
    if (standing_in_ && focused != nullptr && id_of(focused) == stand_in_) {
        if (BaseItem* original = gui_.session().find_item(hidden_)) wanted = original;
    }
    standing_in_ = false;
    if (!filtered || wanted == nullptr) return wanted;
    // A node the filter hides gives its place to its nearest shown holder (the
    // portfolio's row is always shown), so that no command acts on an item out of sight.
    const Node* shown = wanted;
    while (shown != nullptr && gui_.tree_rows().row_of(shown) < 0) shown = shown->parent();
    if (shown != nullptr && shown != wanted) {
        standing_in_ = true;
        hidden_ = id_of(wanted);
        stand_in_ = id_of(shown);
    }
    return shown;
}

FindBar::FindBar(KanbanGUI& gui, QWidget* parent) : QWidget(parent), gui_(gui) {
    setObjectName("find_bar");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 5);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    field_ = new QLineEdit(this);
    field_->setObjectName("find_field");
    field_->setClearButtonEnabled(true);
    field_->installEventFilter(this);
    count_ = new QLabel(this);
    count_->setObjectName("find_count");
    grid->addWidget(field_, 0, 0);
    grid->addWidget(count_, 0, 1);
    grid->setColumnStretch(0, 1);

    auto* filters = new QWidget(this);
    auto* row = new QHBoxLayout(filters);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    overdue_ = new QCheckBox(filters);
    overdue_->setObjectName("find_overdue");
    person_ = new PeopleBox(filters);
    person_->setObjectName("find_person");
    person_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    person_->setMinimumContentsLength(8);
    person_->before_popup = [this] { refresh_people(); };
    // Named before its first entry, which tells screen readers of it: only a named box is
    // told by its name.
    person_->setAccessibleName(gui_.get_text("access_person_filter"));
    finished_ = new QCheckBox(filters);
    finished_->setObjectName("find_hide_finished");
    row->addWidget(overdue_);
    row->addWidget(person_, 1);
    row->addWidget(finished_);
    // A narrow pane (a large font, a long translation) cuts the filters' texts: they then
    // show them whole as their tooltips.
    overdue_->installEventFilter(this);
    finished_->installEventFilter(this);
    grid->addWidget(filters, 1, 0, 1, 2);

    refilter_job_.setSingleShot(true);
    refilter_job_.setInterval(0);
    connect(&refilter_job_, &QTimer::timeout, this, [this] {
        if (query().active()) apply();
    });
    connect(field_, &QLineEdit::textChanged, this, [this] { apply(); });
    connect(overdue_, &QCheckBox::toggled, this, [this] { apply(); });
    connect(finished_, &QCheckBox::toggled, this, [this] { apply(); });
    connect(person_, &QComboBox::currentIndexChanged, this, [this] { apply(); });
    // The session's changes reach the find index and the tree's rows in an order of their
    // own: the search runs again once they all have.
    connect(&gui_.tree_rows(), &TreeRowsModel::filter_outdated, this, [this] { refilter_job_.start(); });
    // A node the user chooses while a holder stands in for a hidden one is the user's
    // choice from then on, even the holder itself.
    connect(gui_.tree(), &TreeView::current_node_changed, this, [this] {
        if (!applying_) standing_in_ = false;
    });
    connect(gui_.tree(), &QAbstractItemView::pressed, this, [this] { standing_in_ = false; });
    qApp->installEventFilter(this);
    person_->addItem(QString(), QString());  // everyone; the people come when it opens
    apply_texts();
}

FindBar::~FindBar() { qApp->removeEventFilter(this); }

void FindBar::apply_texts() {
    field_->setPlaceholderText(gui_.get_text("find_placeholder"));
    field_->setAccessibleName(gui_.get_text("access_find"));
    overdue_->setText(gui_.get_text("find_overdue"));
    finished_->setText(gui_.get_text("find_hide_finished"));
    tip_if_cut(overdue_);
    tip_if_cut(finished_);
    person_->setAccessibleName(gui_.get_text("access_person_filter"));
    person_->view()->setAccessibleName(gui_.get_text("access_person_filter"));
    if (person_->count() > 0) person_->setItemText(0, gui_.get_text("find_everyone"));
    if (result_.active) count_->setText(count_text());
}

ItemId FindBar::selected_match() const {
    const Node* selected = gui_.get_selected_object();
    if (selected == nullptr || selected->kind() == NodeKind::Portfolio) return 0;
    const ItemId id = id_of(selected);
    // A holder the search put in the place of a hidden node is not the user's choice.
    if (standing_in_ && id == stand_in_ && selected == gui_.focused_node()) return 0;
    return result_.position(id) > 0 ? id : 0;
}

QString FindBar::count_text() const {
    if (result_.count() == 0) return gui_.get_text("find_none");
    const std::string count = std::to_string(result_.count());
    const ItemId selected = selected_match();
    if (selected == 0) return gui_.format_text("find_count", {{"count", count}});
    return gui_.format_text("find_position", {{"position", std::to_string(result_.position(selected))}, {"count", count}});
}

void FindBar::show_position() {
    if (!result_.active) return;
    // A found item the user selected is where the next step starts.
    if (const ItemId selected = selected_match()) current_ = selected;
    count_->setText(count_text());
}

void FindBar::show_added(ItemId id) {
    if (!result_.active || id == 0) return;
    added_.push_back(id);
    apply();
}

void FindBar::forget_portfolio() {
    added_.clear();
    current_ = 0;
    standing_in_ = false;
    hidden_ = 0;
    stand_in_ = 0;
}

void FindBar::prepare() {
    if (!index_) index_ = std::make_unique<FindIndex>(gui_.session());
    index_->prepare(result_);
    gui_.tree_rows().prepare_filter(index_->size());
    if (TimelineView* timeline = gui_.timeline()) timeline->rows().prepare_filter();
}

void FindBar::refresh_people() {
    if (!index_) prepare();
    const QString chosen = person_->currentIndex() > 0 ? person_->currentData().toString() : QString();
    const QSignalBlocker quiet(person_);
    person_->clear();
    person_->addItem(gui_.get_text("find_everyone"), QString());
    int keep = 0;
    for (const std::string& person : index_->responsible_people()) {
        const QString name = QString::fromStdString(person);
        person_->addItem(elide_for_display(person), name);
        if (name == chosen) keep = person_->count() - 1;
    }
    person_->setCurrentIndex(keep);
    // A person no longer in the plan: nobody is asked for any more.
    if (!chosen.isEmpty() && keep == 0) apply();
}

FindQuery FindBar::query() const {
    FindQuery q;
    q.text = field_->text().toStdString();
    q.overdue_only = overdue_->isChecked();
    if (person_->currentIndex() > 0) q.responsible = person_->currentData().toString().toStdString();
    q.hide_finished = finished_->isChecked();
    q.also_found = added_;
    return q;
}

void FindBar::apply() {
    if (clearing_) return;  // once, when clear() has emptied every control
    // The focus this sets is the filter's doing, not the user's choice.
    const QScopedValueRollback<bool> applying(applying_, true);
    refilter_job_.stop();
    const FindQuery q = query();
    TreeView* tree = gui_.tree();
    const Node* focused = gui_.focused_node();
    if (!q.active()) {
        const bool was = result_.active;
        result_.clear();
        added_.clear();  // the search they were kept in sight of has ended
        count_->clear();
        if (!was) return;
        {
            const QuietCurrent quiet(*tree);
            gui_.tree_rows().clear_filter();
            gui_.board().set_filter(nullptr);
            if (TimelineView* timeline = gui_.timeline()) timeline->set_filter(nullptr);
            if (const Node* back = node_to_focus(focused, false)) tree->select_node(back);
        }
        return;
    }
    if (!index_) prepare();
    index_->find(q, result_);
    {
        const QuietCurrent quiet(*tree);
        gui_.tree_rows().set_filter(result_);
        gui_.board().set_filter([this](const BaseItem& item) { return result_.shown(item.id()) != FindResult::Shown::No; });
        if (TimelineView* timeline = gui_.timeline()) timeline->set_filter(&result_);
        if (const Node* shown = node_to_focus(focused, true)) tree->select_node(shown);
    }
    show_position();
}

void FindBar::step(int direction) {
    if (!result_.active) return;
    const ItemId next = result_.step(current_, direction);
    BaseItem* item = next != 0 ? gui_.session().find_item(next) : nullptr;
    if (item == nullptr) return;
    current_ = next;
    const bool typing = window()->focusWidget() == field_;
    gui_.show_item_card(*item);
    if (typing) field_->setFocus();
}

void FindBar::clear() {
    {
        // The field's own signals stay on: its clear button hides on them.
        const QScopedValueRollback<bool> quiet(clearing_, true);
        field_->clear();
        overdue_->setChecked(false);
        person_->setCurrentIndex(0);
        finished_->setChecked(false);
    }
    current_ = 0;
    apply();
}

void FindBar::focus_field() {
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

bool FindBar::handle_key(QObject* watched, QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event->type() == QEvent::ShortcutOverride) {
        // Claimed before any shortcut of a widget can take them.
        const bool ours = (key->key() == Qt::Key_F && mods == Qt::ControlModifier) || key->key() == Qt::Key_F3 ||
                          (watched == field_ && key->key() == Qt::Key_Escape);
        if (ours) event->accept();
        return false;
    }
    if (key->key() == Qt::Key_F && mods == Qt::ControlModifier) {
        focus_field();
        return true;
    }
    if (key->key() == Qt::Key_F3 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        step(mods == Qt::ShiftModifier ? -1 : +1);
        return true;
    }
    if (watched == field_ && mods == Qt::NoModifier) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            step(+1);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            clear();
            gui_.tree()->setFocus();
            return true;
        }
    }
    return false;
}

void FindBar::tip_if_cut(QCheckBox* box) {
    box->setToolTip(box->width() < box->sizeHint().width() ? box->text() : QString());
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == overdue_ || watched == finished_))
        tip_if_cut(static_cast<QCheckBox*>(watched));
    if (watched == field_ && event->type() == QEvent::FocusIn) prepare();
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && watched->isWidgetType()) {
        // Keys of the main window only: a dialog over it keeps its own.
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() == window() && QApplication::activeModalWidget() == nullptr) {
            return handle_key(watched, event);
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tallyloom
