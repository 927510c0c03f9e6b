#include "accessibility.hpp"

#include "display_text.hpp"

#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <memory>
#include <unordered_map>

#include "tree_view.hpp"

namespace tallyloom {
namespace {

// The label of a menu text without its mnemonic marks: "&Save" gives "Save", "R&&D" "R&D".
// Qt's own menu entry reads its name from the whole text, shortcut included. This one
// splits the text at the tab; everything else is as Qt's entry has it.
class MenuEntryAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    MenuEntryAccessible(QMenu* menu, QAction* action) : QAccessibleObject(action), menu_(menu), action_(action) {}

    bool isValid() const override { return menu_ && action_; }
    QWindow* window() const override {
        if (!menu_) return nullptr;
        if (QWidget* top = menu_->window(); top != nullptr && top->windowHandle() != nullptr) return top->windowHandle();
        return nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!action_) return {};
        const QString whole = action_->text();
        const qsizetype tab = whole.indexOf(u'\t');
        switch (t) {
            case QAccessible::Name: return without_mnemonic(whole.left(tab));
            case QAccessible::Accelerator: return tab < 0 ? QString() : whole.mid(tab + 1);
            case QAccessible::Description: return action_->statusTip();
            case QAccessible::Help: return action_->whatsThis();
            default: return {};
        }
    }
    QRect rect() const override {
        if (!menu_ || !action_) return {};
        const QRect local = menu_->actionGeometry(action_);
        return QRect(menu_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!menu_ || !action_) {
            s.invalid = true;
            return s;
        }
        s.invisible = !menu_->isVisible() || !action_->isVisible();
        s.focusable = true;
        s.focused = menu_->activeAction() == action_;
        s.disabled = !action_->isEnabled();
        s.checkable = action_->isCheckable();
        s.checked = action_->isChecked();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && action_ && action_->isEnabled()) action_->trigger();
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        const QString keys = text(QAccessible::Accelerator);
        if (name != pressAction() || keys.isEmpty()) return {};
        return {keys};
    }

private:
    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

QAccessibleInterface* menu_entry_factory(const QString& class_name, QObject* object) {
    if (class_name != QLatin1String("QAction")) return nullptr;
    auto* action = qobject_cast<QAction*>(object);
    if (action == nullptr || action->menu() != nullptr || !action->text().contains(u'\t')) return nullptr;
    for (QObject* owner : action->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(owner)) return new MenuEntryAccessible(menu, action);
    }
    return nullptr;
}

// A row of the hierarchy tree. It follows its node while rows come and go above it, and
// is no longer valid once its row has gone.
class TreeRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TreeRowAccessible(TreeView* view, const QModelIndex& index)
        : view_(view), index_(index), id_(index.data(roles::Id).toULongLong()) {}

    // The row it stands for now, or -1 when that is gone (or another node is there).
    int row() const {
        if (!view_ || !index_.isValid() || index_.data(roles::Id).toULongLong() != id_) return -1;
        return index_.row();
    }
    bool isValid() const override { return row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return view_ && view_->window() != nullptr ? view_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        switch (t) {
            case QAccessible::Name: return index_.data(Qt::DisplayRole).toString();
            case QAccessible::Description: return index_.data(Qt::AccessibleDescriptionRole).toString();
            default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = view_->visualRect(index_);
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        s.selected = view_->selectionModel() != nullptr && view_->selectionModel()->isSelected(index_);
        s.focused = view_->hasFocus() && view_->currentIndex() == QModelIndex(index_);
        const QRect shown(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        s.offscreen = !shown.intersects(rect());
        s.invisible = !view_->isVisible();
        const int branch = index_.data(TreeRowsModel::BranchRole).toInt();
        if (branch != 0) {
            // The portfolio's row is always open: it cannot be closed.
            s.expandable = index_.data(TreeRowsModel::DepthRole).toInt() > 0;
            s.expanded = branch == 2;
            s.collapsed = branch == 1;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override {
        if (!isValid()) return {};
        if (state().expandable) return {toggleAction(), setFocusAction()};
        return {setFocusAction()};
    }
    void doAction(const QString& name) override {
        if (!isValid()) return;
        const Node* node = view_->rows()->node_at(index_);
        if (name == toggleAction() && state().expandable) {
            view_->rows()->set_open(node, !view_->rows()->is_open(node), true);
        } else if (name == setFocusAction()) {
            view_->select_node(node);
            view_->setFocus(Qt::OtherFocusReason);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<TreeView> view_;
    QPersistentModelIndex index_;
    qulonglong id_;
};

// The tree itself: its children are its rows, one interface per row, kept while the row
// stays (a screen reader holds on to what it was told about). They are kept by node id,
// so asking for a row costs the same however many rows were asked for before, and an
// interface goes as soon as its row does.
class TreeAccessible : public QAccessibleWidget {
public:
    explicit TreeAccessible(TreeView* view) : QAccessibleWidget(view, QAccessible::Tree) {}
    ~TreeAccessible() override { forget_all(); }

    TreeView* view() const { return static_cast<TreeView*>(widget()); }
    int childCount() const override { return view()->model() != nullptr ? view()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        QAbstractItemModel* rows = watched_rows();
        if (rows == nullptr || index < 0 || index >= rows->rowCount()) return nullptr;
        const QModelIndex at = rows->index(index, 0);
        const qulonglong id = at.data(roles::Id).toULongLong();
        if (const auto found = rows_.find(id); found != rows_.end()) {
            auto* known = static_cast<TreeRowAccessible*>(QAccessible::accessibleInterface(found->second));
            if (known != nullptr && known->row() == index) return known;
            // Gone without the model saying so: told of anew.
            if (known != nullptr) QAccessible::deleteAccessibleInterface(found->second);
            rows_.erase(found);
        }
        auto* iface = new TreeRowAccessible(view(), at);
        rows_.emplace(id, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const TreeRowAccessible*>(child);
        return row != nullptr && row->parent() == this ? row->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex at = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return at.isValid() ? child(at.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    // The view's model, watched so that the interfaces of removed rows go with them.
    QAbstractItemModel* watched_rows() const {
        QAbstractItemModel* rows = view()->model();
        if (rows == watched_ && watcher_ != nullptr) return rows;
        forget_all();
        watcher_ = std::make_unique<QObject>();
        watched_ = rows;
        if (rows != nullptr) {
            QObject::connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, watcher_.get(),
                             [this](const QModelIndex& parent, int first, int last) {
                                 if (!parent.isValid()) forget_rows(first, last);
                             });
            QObject::connect(rows, &QAbstractItemModel::modelAboutToBeReset, watcher_.get(), [this] { forget_all(); });
        }
        return rows;
    }
    // Drops the interfaces of rows first to last, looking up whichever is fewer: the rows
    // or the interfaces kept.
    void forget_rows(int first, int last) const {
        if (rows_.empty() || watched_ == nullptr) return;
        if (static_cast<std::size_t>(last - first + 1) <= rows_.size()) {
            for (int row = first; row <= last; ++row) {
                const auto found = rows_.find(watched_->index(row, 0).data(roles::Id).toULongLong());
                if (found == rows_.end()) continue;
                QAccessible::deleteAccessibleInterface(found->second);
                rows_.erase(found);
            }
            return;
        }
        for (auto it = rows_.begin(); it != rows_.end();) {
            auto* iface = static_cast<TreeRowAccessible*>(QAccessible::accessibleInterface(it->second));
            const int at = iface != nullptr ? iface->row() : -1;
            if (at >= 0 && (at < first || at > last)) {
                ++it;
                continue;
            }
            if (iface != nullptr) QAccessible::deleteAccessibleInterface(it->second);
            it = rows_.erase(it);
        }
    }
    void forget_all() const {
        for (const auto& [id, iface] : rows_) QAccessible::deleteAccessibleInterface(iface);
        rows_.clear();
    }

    mutable std::unordered_map<qulonglong, QAccessible::Id> rows_;  // node id to its row's interface
    mutable QPointer<QAbstractItemModel> watched_;
    mutable std::unique_ptr<QObject> watcher_;  // holds the connections to the model
};

// A combo box of the program's own that chooses among fixed entries and has an accessible
// name: told by that name, its choice as its value (Qt on Linux names it by its choice).
// Its list is its child, and it opens and closes as Qt's own does. Every other combo box
// keeps Qt's interface.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return box()->accessibleName().isEmpty() ? QAccessibleWidget::text(t) : box()->accessibleName();
            case QAccessible::Value: return box()->currentText();
            // The key that opens the list.
            case QAccessible::Accelerator:
                return QKeySequence(Qt::AltModifier | Qt::Key_Down).toString(QKeySequence::NativeText);
            default: return QAccessibleWidget::text(t);
        }
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == box()->view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction()) {
            if (box()->view()->isVisible()) {
                box()->hidePopup();
            } else {
                box()->showPopup();
            }
        } else {
            QAccessibleWidget::doAction(name);
        }
    }
};

QAccessibleInterface* view_factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("tallyloom::TreeView")) {
        if (auto* tree = qobject_cast<TreeView*>(object)) return new TreeAccessible(tree);
    } else if (class_name == QLatin1String("QComboBox")) {
        // Only a box named for it: Qt's own dialogs and unnamed boxes keep Qt's interface.
        auto* box = qobject_cast<QComboBox*>(object);
        if (box != nullptr && !box->isEditable() && !box->accessibleName().isEmpty()) return new ComboAccessible(box);
    }
    return nullptr;
}

}  // namespace

void install_view_accessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(view_factory);
}

void install_menu_entry_accessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(menu_entry_factory);
}

}  // namespace tallyloom
