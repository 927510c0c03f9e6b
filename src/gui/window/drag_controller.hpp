#pragma once
// Dragging cards and tree nodes. The views say where the pointer is; the session's drop
// commands decide what that means and run the command a button would run. While a drag
// is under way a line shows where the item will land.
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include "drop_commands.hpp"

class QDrag;
class QWidget;

namespace tallyloom {

class KanbanGUI;

class DragController : public QObject {
    Q_OBJECT

public:
    explicit DragController(KanbanGUI& gui);

    // Runs a started drag to its end. The drop arrives as events to a viewport while it
    // runs; tests replace it to send those events themselves.
    std::function<Qt::DropAction(QDrag&)> run_drag;

    struct Plan {
        DropPlan drop;
        QRect line;   // where the drop indicator goes; empty for none
        QRect frame;  // the row it would go under, framed; empty for none
    };
    // What a drop at `pos` (viewport coordinates of a board column or of the tree) would
    // do with the item being dragged.
    Plan plan_drop(const QWidget* viewport, const QPoint& pos);
    // Carries out a drop at `pos` on `viewport`.
    void drop_at(QWidget* viewport, const QPoint& pos);
    // The item being dragged, or null when no drag is under way (or its item is gone).
    BaseItem* dragged_item() const;
    // The line that shows where a dragged item will land.
    QWidget* drop_indicator() const { return indicator_; }
    // The frame around the tree row a dragged item would go under.
    QWidget* drop_frame() const { return frame_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct DragState {
        QWidget* viewport = nullptr;  // where the press was
        ItemId item = 0;
        int column = -1;  // the card's column; -1 for a tree node
        QPoint press;
        bool started = false;
        std::uint64_t generation = 0;
    };
    void start_drag();
    void show_indicator(QWidget* viewport, const QRect& line);
    void show_frame(QWidget* viewport, const QRect& frame);
    void hide_marks();
    // While the pointer is over a place that refuses the drop, the status line says why,
    // in the words the refused drop would use; it is taken back once the pointer leaves.
    void say_why(const DropPlan& drop);
    void take_back_why();
    int column_of(const QObject* viewport) const;

    KanbanGUI& gui_;
    std::optional<DragState> drag_;
    QWidget* indicator_ = nullptr;
    QWidget* frame_ = nullptr;
    QString why_shown_;  // the status line's text while it says why a drop is refused
};

}  // namespace tallyloom
