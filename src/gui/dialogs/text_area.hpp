#pragma once
// A plain-text area whose natural size is given in lines and average characters of its
// font, as the dialogs lay their text areas out.
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>

namespace tallyloom {

class TextArea : public QPlainTextEdit {
public:
    TextArea(int lines, int chars, bool wrap, QWidget* parent = nullptr)
        : QPlainTextEdit(parent), lines_(lines), chars_(chars) {
        setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        setWordWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
        // Tab moves on to the next field, also from a multi-line area; Ctrl+Tab writes a tab.
        setTabChangesFocus(true);
        if (lines_ == 1) {
            // A one-line area shows what fits and cuts the rest off at its edge.
            setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
    }

    int lines() const { return lines_; }
    int chars() const { return chars_; }

    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        const int margin = 2 * (frameWidth() + qRound(document()->documentMargin()));
        return {fm.averageCharWidth() * chars_ + margin, fm.lineSpacing() * lines_ + margin};
    }
    QSize minimumSizeHint() const override {
        return lines_ == 1 ? QSize(QPlainTextEdit::minimumSizeHint().width(), sizeHint().height())
                           : QPlainTextEdit::minimumSizeHint();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier && !isReadOnly()) {
            insertPlainText(QStringLiteral("\t"));
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    int lines_;
    int chars_;
};

}  // namespace tallyloom
