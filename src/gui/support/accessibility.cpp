#include "accessibility.hpp"

#include "display_text.hpp"

#include <QAccessibleObject>
#include <QAction>
#include <QMenu>
#include <QPointer>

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

}  // namespace

void install_menu_entry_accessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(menu_entry_factory);
}

}  // namespace tallyloom
