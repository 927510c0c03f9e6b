// The hierarchy tree: rebuild from the model, column width, status icons, look-ups and
// the context menu.
#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "hierarchy.hpp"
#include "image_resample.hpp"
#include "kanban_gui.hpp"
#include "path_util.hpp"
#include "resources.hpp"

namespace tallyloom {
namespace {

constexpr int kNodeIdRole = Qt::UserRole;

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

void KanbanGUI::populate_tree() {
    portfolio().make_consistent();
    const Node* focused = tree_object(tree->currentItem());

    // The board follows the tree's selection; the callers rebuild it once afterwards.
    const QSignalBlocker blocker(tree);
    tree->clear();
    tree_item_to_object.clear();
    child_to_parent.clear();

    auto new_node = [this](QTreeWidgetItem* parent_node, const QString& text, Node* object) {
        auto* node = parent_node ? new QTreeWidgetItem(parent_node) : new QTreeWidgetItem(tree);
        const std::string id = "I" + std::to_string(++_next_node_id);
        node->setText(0, text);
        node->setData(0, kNodeIdRole, QString::fromStdString(id));
        tree_item_to_object.emplace(id, object);
        return node;
    };

    Portfolio& model = portfolio();
    QTreeWidgetItem* root_node = new_node(nullptr, QString::fromStdString(model.name), &model);
    const QFontMetrics metrics(QApplication::font());
    const int icon_width = icon_edge(font_size());
    tree->setIconSize(QSize(icon_width, icon_width));
    tree_content_width = metrics.horizontalAdvance(root_node->text(0)) + 40;

    std::unordered_map<const Node*, QTreeWidgetItem*> node_of{{&model, root_node}};
    std::vector<QTreeWidgetItem*> open_nodes{root_node};
    for (const HierarchyEntry& entry : walk_portfolio(model)) {
        const QString text = QString::fromStdString(entry.display_text());
        QTreeWidgetItem* node = new_node(node_of.at(entry.parent), text, entry.item);
        const QPixmap icon = get_icon(entry.item->status, entry.item->cancelled);
        if (!icon.isNull()) node->setIcon(0, QIcon(icon));
        if (entry.item->status != STATUS_DONE) open_nodes.push_back(node);
        node_of.emplace(entry.item, node);
        child_to_parent.emplace(entry.item, entry.parent);
        tree_content_width = std::max(tree_content_width,
                                      metrics.horizontalAdvance(text) + entry.level * 20 + icon_width + 30);
    }
    for (QTreeWidgetItem* node : open_nodes) node->setExpanded(true);
    update_tree_column_width();

    QTreeWidgetItem* target = root_node;
    if (focused != nullptr) {
        if (auto it = node_of.find(focused); it != node_of.end()) target = it->second;
    }
    make_current_keeping_branches(tree, target);
    scroll_tree_without_expanding(target);
}

void KanbanGUI::update_tree_column_width(int viewport_width) {
    const int visible = viewport_width >= 0 ? viewport_width : tree->viewport()->width();
    tree->header()->resizeSection(0, std::max({tree_content_width, visible - 4, 100}));
}

QTreeWidgetItem* KanbanGUI::tree_node_for_object(const Node* object) const {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (tree_object(*it) == object) return *it;
    }
    return nullptr;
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
    update_kanban();
    if (QTreeWidgetItem* node = tree_node_for_object(new_item)) scroll_tree_without_expanding(node);
    restore_kanban_selection(new_item);
    update_status(status_message);
}

void KanbanGUI::select_tree_object(const Node* object) {
    QTreeWidgetItem* node = tree_node_for_object(object);
    if (node == nullptr) return;
    tree->setCurrentItem(node);  // the selection change rebuilds the board
    node->setSelected(true);
    tree->scrollToItem(node);    // opens closed ancestors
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
