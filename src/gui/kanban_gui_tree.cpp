// The hierarchy tree: rebuild from the model, column width, status icons, look-ups and
// the context menu.
#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTreeWidget>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "clock.hpp"
#include "display_text.hpp"
#include "hierarchy.hpp"
#include "image_resample.hpp"
#include "kanban_gui.hpp"
#include "path_util.hpp"
#include "resources.hpp"

namespace tallyloom {
namespace {

constexpr int kNodeIdRole = Qt::UserRole;
// The tree's property that leads its rows back to the controller.
constexpr const char* kControllerProperty = "tallyloom_controller";
// Label prefixes by level, as walk_portfolio gives them.
constexpr const char* kLabelPrefix[] = {"", "P", "WP", "T", "A"};

const std::pair<const char*, const char*> kIconFiles[] = {
    {"To Do", "pending.png"},
    {"In Progress", "inprogress1.png"},
    {"Done", "done.png"},
    {"Cancelled", "cancelled.png"},
};

int icon_edge(int font_points) { return static_cast<int>(std::lround(1.3333 * font_points)); }

QImage scale_lanczos(const QImage& source, int edge) {
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    RgbaImage in{rgba.width(), rgba.height(), {}};
    in.pixels.resize(static_cast<std::size_t>(in.width) * in.height * 4);
    for (int y = 0; y < in.height; ++y) {
        std::memcpy(&in.pixels[static_cast<std::size_t>(y) * in.width * 4], rgba.constScanLine(y),
                    static_cast<std::size_t>(in.width) * 4);
    }
    const RgbaImage out = lanczos_resize(in, edge, edge);
    QImage result(out.width, out.height, QImage::Format_RGBA8888);
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(result.scanLine(y), &out.pixels[static_cast<std::size_t>(y) * out.width * 4],
                    static_cast<std::size_t>(out.width) * 4);
    }
    return result;
}

// Gives `node` the tree's focus and the selection without opening anything. A visible
// view scrolls to a new current node (a hidden one remembers to do so when shown), and
// that scroll opens every closed ancestor; the callers scroll without opening instead.
void make_current_keeping_branches(QTreeWidget* tree, QTreeWidgetItem* node) {
    const bool auto_scroll = tree->hasAutoScroll();
    tree->setAutoScroll(false);
    tree->setCurrentItem(node);
    node->setSelected(true);
    tree->setAutoScroll(auto_scroll);
}

}  // namespace

struct KanbanGUI::TreeNode : QTreeWidgetItem {
    using QTreeWidgetItem::QTreeWidgetItem;
    TreeNodeRecord record;
    bool recorded = false;  // has its id

    // A row's description for screen readers is made when one asks for it, so that the
    // tree's refreshes do not pay for it.
    QVariant data(int column, int role) const override {
        if (role == Qt::AccessibleDescriptionRole && column == 0 && treeWidget() != nullptr) {
            const auto* gui = qobject_cast<const KanbanGUI*>(treeWidget()->property(kControllerProperty).value<QObject*>());
            const Node* object = gui != nullptr ? gui->tree_object(this) : nullptr;
            if (object != nullptr && object->kind() != NodeKind::Portfolio)
                return gui->accessible_description(*static_cast<const BaseItem*>(object), current_minute_timestamp());
        }
        return QTreeWidgetItem::data(column, role);
    }
};

// Every node of the tree is made by populate_tree as a TreeNode.
KanbanGUI::TreeNodeRecord& KanbanGUI::tree_record(QTreeWidgetItem* node) { return static_cast<TreeNode*>(node)->record; }

void KanbanGUI::load_icons() {
    for (const auto& [name, file] : kIconFiles) {
        const std::filesystem::path path = resource_path({"icons", file});
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        QImage image;
        // An unreadable file counts as missing: that status is shown without an icon.
        if (image.load(QString::fromStdString(path_utf8(path))) && !image.isNull()) icons[name] = image;
    }
}

std::map<std::string, QPixmap> KanbanGUI::resize_icons() const {
    std::map<std::string, QPixmap> scaled;
    try {
        const int edge = icon_edge(QFontInfo(QApplication::font()).pointSize());
        for (const auto& [name, image] : icons) scaled[name] = QPixmap::fromImage(scale_lanczos(image, edge));
    } catch (const std::exception& e) {
        std::cout << "Error resizing icons: " << e.what() << std::endl;
        return {};
    }
    return scaled;
}

QPixmap KanbanGUI::get_icon(int status, bool cancelled) const {
    const char* name = nullptr;
    switch (status) {
        case STATUS_TODO: name = "To Do"; break;
        case STATUS_IN_PROGRESS: name = "In Progress"; break;
        case STATUS_DONE: name = cancelled ? "Cancelled" : "Done"; break;
        default: return {};
    }
    auto it = resized_icons.find(name);
    return it != resized_icons.end() ? it->second : QPixmap();
}

Node* KanbanGUI::tree_object(const QTreeWidgetItem* node) const {
    if (node == nullptr) return nullptr;
    auto it = tree_item_to_object.find(node->data(0, kNodeIdRole).toString().toStdString());
    return it != tree_item_to_object.end() ? it->second : nullptr;
}

// Brings the tree in line with the model, reusing the node at each position: only the
// texts, icons, branch states and table entries that differ are touched, so a command
// that changes a few items costs a few node updates rather than a rebuild of every node.
void KanbanGUI::populate_tree() {
    if (!tree->property(kControllerProperty).isValid())
        tree->setProperty(kControllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    portfolio().make_consistent();
    const Node* focused = _tree_focus_reset ? nullptr : tree_object(tree->currentItem());
    _tree_focus_reset = false;

    // The board follows the tree's selection; the callers rebuild it once afterwards.
    const QSignalBlocker blocker(tree);
    Portfolio& model = portfolio();
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const int icon_width = icon_edge(font_size());
    if (tree->iconSize() != QSize(icon_width, icon_width)) tree->setIconSize(QSize(icon_width, icon_width));

    // What the kept records can no longer vouch for: the objects after the portfolio was
    // replaced, the widths after a font change, the icons after they were scaled anew.
    qint64 icon_signature = 0;
    for (const auto& [name, pixmap] : resized_icons) icon_signature = icon_signature * 31 + pixmap.cacheKey();
    const bool objects_stale = _tree_generation != _links_generation;
    const bool widths_stale = !_tree_font || *_tree_font != font;
    const bool icons_stale = icon_signature != _tree_icon_signature;
    if (objects_stale || widths_stale || icons_stale) {
        std::vector<QTreeWidgetItem*> pending;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) pending.push_back(tree->topLevelItem(i));
        while (!pending.empty()) {
            QTreeWidgetItem* node = pending.back();
            pending.pop_back();
            for (int i = 0; i < node->childCount(); ++i) pending.push_back(node->child(i));
            TreeNodeRecord& record = tree_record(node);
            if (objects_stale) {
                record.object = nullptr;
                record.item = nullptr;
                record.parent = nullptr;
            }
            if (widths_stale) record.width = -1;
            if (icons_stale) record.icon = -2;
        }
        if (objects_stale) {
            tree_item_to_object.clear();
            child_to_parent.clear();
            _tree_node_of.clear();
        }
    }
    if (widths_stale) _tree_text_widths.clear();
    _tree_generation = _links_generation;
    _tree_font = font;
    _tree_icon_signature = icon_signature;
    // Branches the user opened or closed since the last pass get their state set again.
    // (Nodes are deleted only by this pass, with the signals that fill the list blocked.)
    for (QTreeWidgetItem* node : _tree_nodes_toggled) tree_record(node).expanded.reset();
    _tree_nodes_toggled.clear();

    auto record_of = [this](QTreeWidgetItem* item) -> TreeNodeRecord& {
        auto* node = static_cast<TreeNode*>(item);
        if (!node->recorded) {
            node->recorded = true;
            ++_tree_record_count;
            node->record.id = "I" + std::to_string(++_next_node_id);
            node->setData(0, kNodeIdRole, QString::fromStdString(node->record.id));
        }
        return node->record;
    };
    // The look-ups are kept from pass to pass and only corrected where a node shows
    // another object or parent. An entry is dropped only by the node it names: another
    // node may already have taken the object over in this pass.
    auto unlink = [this](const QTreeWidgetItem* node, const TreeNodeRecord& record) {
        if (record.object == nullptr) return;
        auto it = _tree_node_of.find(record.object);
        if (it == _tree_node_of.end() || it->second != node) return;
        _tree_node_of.erase(it);
        if (record.item != nullptr) child_to_parent.erase(record.item);
    };
    // Measuring shapes the text, the dearest part of showing a new node: the widths are
    // kept per text for the font, so a sub-tree shown again (a copy's titles, an undone
    // removal) is not measured again. The table is emptied when it outgrows the tree.
    if (_tree_text_widths.size() > 4 * _tree_record_count + 1024) _tree_text_widths.clear();
    auto text_width = [&](const std::string& text, const QString& shown) {
        auto [it, added] = _tree_text_widths.try_emplace(text, 0);
        if (added) it->second = metrics.horizontalAdvance(shown);
        return it->second;
    };
    // Nodes whose branch state is to be set once the structure is in place.
    std::vector<QTreeWidgetItem*> branch_updates;
    // Updates `node` to show `object` as `text` and gives the text's width; a text is
    // measured again only when it or the font changed.
    auto show = [&](QTreeWidgetItem* node, TreeNodeRecord& record, Node* object, BaseItem* item, Node* parent,
                    const std::string& text, int icon_key, bool open) {
        if (record.object != object) {
            unlink(node, record);
            tree_item_to_object[record.id] = object;
            record.object = object;
            record.item = item;
            record.parent = nullptr;
            _tree_node_of[object] = node;
        }
        if (item != nullptr && record.parent != parent) {
            child_to_parent[item] = parent;
            record.parent = parent;
        }
        const bool text_changed = &text != &record.text && record.text != text;
        if (text_changed || record.width < 0) {
            const QString shown = QString::fromStdString(text);
            if (text_changed || node->text(0) != shown) node->setText(0, shown);
            if (text_changed) record.text = text;
            record.width = text_width(text, shown);
        }
        if (record.icon != icon_key) {
            record.icon = icon_key;
            const QPixmap icon = icon_key >= 0 ? get_icon(icon_key / 2, icon_key % 2 != 0) : QPixmap();
            node->setIcon(0, icon.isNull() ? QIcon() : QIcon(icon));
        }
        record.open = open;
        if (record.expanded != open) branch_updates.push_back(node);
        return record.width;
    };
    // Nodes built for new positions are filled while detached (no view updates per node)
    // and attached with their sub-trees; their branch states are set once attached.
    auto apply_branches = [this](QTreeWidgetItem* top) {
        std::vector<QTreeWidgetItem*> pending{top};
        while (!pending.empty()) {
            QTreeWidgetItem* node = pending.back();
            pending.pop_back();
            TreeNodeRecord& record = tree_record(node);
            node->setExpanded(record.open);
            record.expanded = record.open;
            for (int i = 0; i < node->childCount(); ++i) pending.push_back(node->child(i));
        }
    };
    auto drop_subtree = [&](QTreeWidgetItem* top) {
        std::vector<QTreeWidgetItem*> pending{top};
        while (!pending.empty()) {
            QTreeWidgetItem* node = pending.back();
            pending.pop_back();
            auto* recorded = static_cast<TreeNode*>(node);
            if (recorded->recorded) {
                unlink(node, recorded->record);
                tree_item_to_object.erase(recorded->record.id);
                recorded->recorded = false;
                --_tree_record_count;
            }
            for (int i = 0; i < node->childCount(); ++i) pending.push_back(node->child(i));
        }
    };
    // Drops the children of `node` from position `used` on.
    auto drop_children_from = [&](QTreeWidgetItem* node, int used) {
        while (node->childCount() > used) {
            QTreeWidgetItem* extra = node->takeChild(node->childCount() - 1);
            drop_subtree(extra);
            delete extra;
        }
    };

    while (tree->topLevelItemCount() > 1) {
        QTreeWidgetItem* extra = tree->takeTopLevelItem(tree->topLevelItemCount() - 1);
        drop_subtree(extra);
        delete extra;
    }
    QTreeWidgetItem* root_node = tree->topLevelItemCount() > 0 ? tree->topLevelItem(0) : new TreeNode(tree);
    // Rows show titles and the name cut to a line's length: a text of any size would
    // otherwise be laid out whole, in the row and for its width.
    const std::string root_text = elide_for_display_utf8(model.name);
    tree_content_width = show(root_node, record_of(root_node), &model, nullptr, nullptr, root_text, -1, true) + 40;

    // The same numbering as walk_portfolio, made in place: one text buffer for the node
    // texts and one for the numbers of the current path, so an unchanged node costs
    // comparisons and no allocation.
    std::string text;
    std::string numbers;
    std::string cut_title;
    // Shows `items` as the children of `node` (attached to the view or not), numbered
    // under `numbers` at `level`.
    auto show_children = [&](auto& self, QTreeWidgetItem* node, bool attached, ItemList& items, Node* parent,
                             int level) -> void {
        int used = 0;
        const std::size_t numbers_length = numbers.size();
        for (ItemPtr& item_ptr : items) {
            BaseItem* item = item_ptr.get();
            const int position = used++;
            char digits[16];
            const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, used);
            numbers.resize(numbers_length);
            if (numbers_length > 0) numbers += '.';
            numbers.append(digits, end);

            const bool reused = position < node->childCount();
            QTreeWidgetItem* child = reused ? node->child(position) : new TreeNode();
            // Said of the last level, this spares the view a look for children and branch
            // states at every activity each time it lays out all rows (after any added or
            // removed node).
            if (!reused && level == 4) child->setFlags(child->flags() | Qt::ItemNeverHasChildren);
            const int icon_key =
                item->status >= STATUS_TODO && item->status <= STATUS_DONE ? item->status * 2 + (item->cancelled ? 1 : 0) : -1;
            // The text is put together only when the node's differs from it.
            const std::string_view prefix = kLabelPrefix[level];
            TreeNodeRecord& record = record_of(child);
            const std::string& old_text = record.text;
            std::string_view title = item->title;
            if (static_cast<qsizetype>(title.size()) > DISPLAY_LINE_LIMIT) {
                cut_title = elide_for_display_utf8(title);
                title = cut_title;
            }
            const bool same_text = old_text.size() == prefix.size() + numbers.size() + 2 + title.size() &&
                                   old_text.compare(0, prefix.size(), prefix) == 0 &&
                                   old_text.compare(prefix.size(), numbers.size(), numbers) == 0 &&
                                   old_text.compare(prefix.size() + numbers.size(), 2, ": ") == 0 &&
                                   old_text.compare(prefix.size() + numbers.size() + 2, title.size(), title) == 0;
            if (!same_text) text.assign(prefix).append(numbers).append(": ").append(title);
            const int width = show(child, record, item, item, parent, same_text ? old_text : text, icon_key,
                                   branch_open(*item, parent, level));
            tree_content_width = std::max(tree_content_width, width + level * 20 + icon_width + 30);
            // Activities are the fourth and last level, even under a list of the wrong kind.
            ItemList* grandchildren = level < 4 ? item->child_list() : nullptr;
            if (grandchildren != nullptr) {
                self(self, child, reused && attached, *grandchildren, item, level + 1);
            } else if (reused) {
                drop_children_from(child, 0);
            }
            if (!reused) {
                node->addChild(child);
                if (attached) apply_branches(child);
            }
        }
        numbers.resize(numbers_length);
        drop_children_from(node, used);
    };
    show_children(show_children, root_node, true, model.projects, &model, 1);
    // Nodes of newly attached sub-trees were set when attached; the rest are set here.
    for (QTreeWidgetItem* node : branch_updates) {
        TreeNodeRecord& record = tree_record(node);
        if (record.expanded == record.open) continue;
        node->setExpanded(record.open);
        record.expanded = record.open;
    }
    update_tree_column_width();

    QTreeWidgetItem* target = root_node;
    if (focused != nullptr) {
        if (auto it = _tree_node_of.find(focused); it != _tree_node_of.end()) target = it->second;
    }
    make_current_keeping_branches(tree, target);
    scroll_tree_without_expanding(target);
}

void KanbanGUI::update_tree_column_width(int viewport_width) {
    const int visible = viewport_width >= 0 ? viewport_width : tree->viewport()->width();
    tree->header()->resizeSection(0, std::max({tree_content_width, visible - 4, 100}));
}

QTreeWidgetItem* KanbanGUI::tree_node_for_object(const Node* object) const {
    auto it = _tree_node_of.find(object);
    return it != _tree_node_of.end() ? it->second : nullptr;
}

bool KanbanGUI::tree_node_is_revealed(const QTreeWidgetItem* node) const {
    for (const QTreeWidgetItem* up = node->parent(); up != nullptr; up = up->parent()) {
        if (!up->isExpanded()) return false;
    }
    return true;
}

void KanbanGUI::scroll_tree_without_expanding(QTreeWidgetItem* node) {
    while (node != nullptr && !tree_node_is_revealed(node)) node = node->parent();
    if (node != nullptr) tree->scrollToItem(node);
}

void KanbanGUI::focus_new_item_after_add(Node* parent_object, BaseItem* new_item, const QString& status_message) {
    populate_tree();
    if (QTreeWidgetItem* parent_node = tree_node_for_object(parent_object)) {
        const QSignalBlocker blocker(tree);
        make_current_keeping_branches(tree, parent_node);
    }
    fill_kanban();  // the tree has just made the portfolio consistent
    if (QTreeWidgetItem* node = tree_node_for_object(new_item)) scroll_tree_without_expanding(node);
    restore_kanban_selection(new_item);
    update_status(status_message);
}

void KanbanGUI::select_tree_object(const Node* object) {
    QTreeWidgetItem* node = tree_node_for_object(object);
    if (node == nullptr) return;
    _revealing_node = true;      // the branches opened here are not the user's own
    tree->setCurrentItem(node);  // the selection change rebuilds the board
    node->setSelected(true);
    tree->scrollToItem(node);    // opens closed ancestors
    _revealing_node = false;
    tree->setFocus();
}

Node* KanbanGUI::get_parent(const Node* child) const {
    if (child == nullptr || child->kind() == NodeKind::Portfolio) return nullptr;
    auto it = child_to_parent.find(static_cast<const BaseItem*>(child));
    return it != child_to_parent.end() ? it->second : nullptr;
}

ChildList KanbanGUI::siblings_of(BaseItem& item) {
    if (item.kind() == NodeKind::Project) return ChildList(portfolio().projects);
    if (Node* parent = get_parent(&item)) return children_of(*parent);
    return ChildList();
}

void KanbanGUI::show_context_menu(const QPoint& viewport_pos) {
    // The row under the pointer's height, wherever it is across the row.
    QTreeWidgetItem* node = tree->itemAt(QPoint(0, viewport_pos.y()));
    if (node == nullptr) return;
    Node* object = tree_object(node);
    if (object == nullptr) return;
    tree->setCurrentItem(node);
    node->setSelected(true);
    tree->setFocus();
    for (QListWidget* list : kanban_lists) list->clearSelection();

    context_menu->clear();
    context_menu->setFont(QApplication::font());
    auto entry = [this](const std::string& key, auto handler) {
        QAction* action = context_menu->addAction(get_text(key).replace('&', "&&"));
        connect(action, &QAction::triggered, this, handler);
    };
    switch (object->kind()) {
        case NodeKind::Portfolio:
            entry("context_rename", [this] { rename_portfolio(); });
            entry("add_project", [this] { add_operation(); });
            break;
        case NodeKind::Project:
            entry("add_workpackage", [this] { add_operation(); });
            entry("edit_project", [this] { edit_operation(); });
            entry("delete_project", [this] { delete_operation(); });
            break;
        case NodeKind::WorkPackage:
            entry("add_task", [this] { add_operation(); });
            entry("edit_workpackage", [this] { edit_operation(); });
            entry("delete_workpackage", [this] { delete_operation(); });
            break;
        case NodeKind::Task:
            entry("add_activity", [this] { add_operation(); });
            entry("edit_task", [this] { edit_operation(); });
            entry("delete_task", [this] { delete_operation(); });
            break;
        case NodeKind::Activity:
            entry("edit_activity", [this] { edit_operation(); });
            entry("delete_activity", [this] { delete_operation(); });
            break;
    }
    if (object->kind() != NodeKind::Portfolio) {
        entry("show_details", [this] { show_details(); });
        entry("context_create_copy", [this] { copy_operation(); });
    }
    context_menu->popup(tree->viewport()->mapToGlobal(viewport_pos));
}

}  // namespace tallyloom
