#pragma once
// A grid typed into cell by cell. Tab and Shift+Tab go from one cell that
// takes typing to the next, row by row (after a row's last, the next row's
// first), and leave the grid after the last one; a key typed on a cell that
// takes none goes into the next one that does, or beeps where there is none;
// typing never searches the grid for a row, which would move the selection
// away from where the user types; Return commits the cell before the next key
// is read.

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>

namespace ui {

template <typename Base>
class TypingGrid : public Base {
public:
    using Base::Base;

protected:
    QModelIndex moveCursor(QAbstractItemView::CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        if (action == QAbstractItemView::MoveNext)
            return nextTypable(this->currentIndex(), 1);
        if (action == QAbstractItemView::MovePrevious)
            return nextTypable(this->currentIndex(), -1);
        return Base::moveCursor(action, modifiers);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const QModelIndex current = this->currentIndex();
        if (isTyping(event) && !(current.isValid() && takesTyping(current))) {
            const QModelIndex next = nextTypable(current, 1);
            if (!next.isValid()) {
                QApplication::beep();
                event->accept();
                return;
            }
            // The key then opens the cell's editor and goes into it.
            this->setCurrentIndex(next);
        }
        Base::keyPressEvent(event);
    }

    void keyboardSearch(const QString& /*text*/) override { QApplication::beep(); }

    bool edit(const QModelIndex& index, QAbstractItemView::EditTrigger trigger, QEvent* event) override
    {
        const bool editing = Base::edit(index, trigger, event);
        // Installed after the delegate's filter, so asked before it.
        if (QWidget* editor = editing ? this->indexWidget(index) : nullptr)
            editor->installEventFilter(this);
        return editing;
    }

    // The delegate commits and closes on Return through a queued call: keys
    // typed quickly after it would still go into the closing editor and make
    // one value of two. Here Return commits and closes at once.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            auto* editor = qobject_cast<QWidget*>(watched);
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && editor != nullptr &&
                this->indexWidget(this->currentIndex()) == editor) {
                this->commitData(editor);
                this->closeEditor(editor, QAbstractItemDelegate::NoHint);
                return true;
            }
        }
        return Base::eventFilter(watched, event);
    }

private:
    static bool isTyping(const QKeyEvent* event)
    {
        const QString text = event->text();
        const Qt::KeyboardModifiers commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        // Space keeps its own use (the selection).
        return !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace() && (event->modifiers() & commands) == 0;
    }

    bool takesTyping(const QModelIndex& index) const
    {
        const Qt::ItemFlags flags = this->model()->flags(index);
        return (flags & Qt::ItemIsEnabled) != 0 && (flags & Qt::ItemIsEditable) != 0 &&
               !this->isRowHidden(index.row()) && !this->isColumnHidden(index.column());
    }

    // The next cell after `from` (the first one when `from` is none), in
    // reading order or back, that takes typing; none past the last.
    QModelIndex nextTypable(const QModelIndex& from, int direction) const
    {
        const QAbstractItemModel* model = this->model();
        if (model == nullptr)
            return {};
        const int rows = model->rowCount(this->rootIndex());
        const int columns = model->columnCount(this->rootIndex());
        const int cells = rows * columns;
        int cell = from.isValid() ? from.row() * columns + from.column() : (direction > 0 ? -1 : cells);
        for (cell += direction; cell >= 0 && cell < cells; cell += direction) {
            const QModelIndex index = model->index(cell / columns, cell % columns, this->rootIndex());
            if (takesTyping(index))
                return index;
        }
        return {};
    }
};

} // namespace ui
