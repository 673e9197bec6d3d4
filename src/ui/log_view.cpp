/*
 * Draws a memory::LogText line by line; the vertical scroll bar counts whole lines and the
 * horizontal one pixels. logChanged takes the log's new line count, resizes both bars and stays at
 * the end when it was there. The selection is a pair of line numbers: a press sets the anchor and
 * the cursor, a drag moves only the cursor, and the lines between them are painted highlighted and
 * copied.
 */
#include "log_view.h"

#include "memory/memory_log.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

namespace {

constexpr int kTextMargin = 4;

// Sets a scroll bar's range without the scroll area's relayout: it lays out
// and raises both bars, a repaint of the whole frame, whenever a range
// changes, which a log growing at every refresh would pay each time. The
// relayout is let through when the bar has to appear or disappear.
void setRangeQuietly(QScrollBar* bar, int maximum)
{
    // A bar is needed while its maximum is above 0. Only a change within the same need is
    // silenced: from 12 to 13 the signals are blocked, while from 0 to 12 the blocker gets nullptr
    // and the bar appears through the normal relayout.
    const bool neededBefore = bar->maximum() > 0;
    const QSignalBlocker quiet(neededBefore == (maximum > 0) ? bar : nullptr);
    bar->setRange(0, maximum);
}

} // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Fixed pitch: the columns of the log line up, and the widest line is
    // known from its length alone.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
}

void LogView::setLog(const memory::LogText* log)
{
    log_ = log;
    logChanged();
}

void LogView::logChanged()
{
    const qsizetype count = log_ != nullptr ? log_->lineCount() : 0;
    QScrollBar* bar = verticalScrollBar();
    // Checked before the range changes, against the old maximum.
    const bool followEnd = bar->value() == bar->maximum();
    // Fewer lines than before: a selection could point past the new end.
    if (count < lineCount_)
        clearSelection();
    lineCount_ = count;
    updateScrollBars();
    if (followEnd) {
        // Quietly too: the view is repainted below.
        const QSignalBlocker quiet(bar);
        bar->setValue(bar->maximum());
    }
    viewport()->update();
}

int LogView::lineHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

void LogView::updateScrollBars()
{
    const int visibleLines = std::max(1, viewport()->height() / lineHeight());
    const qsizetype hidden = std::max<qsizetype>(0, lineCount_ - visibleLines);
    setRangeQuietly(verticalScrollBar(), static_cast<int>(std::min<qsizetype>(hidden, INT_MAX)));
    verticalScrollBar()->setPageStep(visibleLines);
    verticalScrollBar()->setSingleStep(1);

    const qsizetype longest = log_ != nullptr ? log_->longestLine() : 0;
    // Fixed pitch lets the widest line be the longest line's length times one character's advance,
    // plus a margin on each side.
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * static_cast<int>(longest) + 2 * kTextMargin;
    setRangeQuietly(horizontalScrollBar(), std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 4);
}

qsizetype LogView::lineAt(int y) const
{
    // A y above the view counts as its top line; the result is clamped to the last line, 0 when
    // the log is empty.
    const qsizetype line = verticalScrollBar()->value() + std::max(0, y) / lineHeight();
    return std::clamp<qsizetype>(line, 0, std::max<qsizetype>(0, lineCount_ - 1));
}

void LogView::paintEvent(QPaintEvent* /*event*/)
{
    if (log_ == nullptr || lineCount_ == 0)
        return;
    QPainter painter(viewport());
    const int height = lineHeight();
    const int ascent = fontMetrics().ascent();
    const int left = kTextMargin - horizontalScrollBar()->value();
    const qsizetype first = verticalScrollBar()->value();
    // One line more than fits whole, so a partly visible line at the bottom is drawn: a 400 pixel
    // view with 16 pixel lines draws first to first + 26, but never past the last line.
    const qsizetype last = std::min(lineCount_ - 1, first + viewport()->height() / height + 1);
    const QPalette& colours = palette();
    for (qsizetype i = first; i <= last; ++i) {
        const int top = static_cast<int>(i - first) * height;
        const bool selected = hasSelection() && i >= firstSelected() && i <= lastSelected();
        if (selected)
            painter.fillRect(QRect(0, top, viewport()->width(), height), colours.highlight());
        painter.setPen(selected ? colours.color(QPalette::HighlightedText) : colours.color(QPalette::Text));
        painter.drawText(left, top + ascent, log_->line(i));
    }
}

void LogView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void LogView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || lineCount_ == 0)
        return QAbstractScrollArea::mousePressEvent(event);
    const qsizetype line = lineAt(event->position().toPoint().y());
    // Shift-click with a selection keeps its anchor and extends it to the clicked line.
    if (!(event->modifiers() & Qt::ShiftModifier) || !hasSelection())
        anchor_ = line;
    cursor_ = line;
    viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event)
{
    // A drag only extends a selection started by a left press in this view.
    if (!(event->buttons() & Qt::LeftButton) || !hasSelection())
        return QAbstractScrollArea::mouseMoveEvent(event);
    const int y = event->position().toPoint().y();
    // Dragging past an edge scrolls on.
    if (y < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (y >= viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    cursor_ = lineAt(y);
    viewport()->update();
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    // Other keys, such as the arrows and page keys, scroll through the base class.
    QAbstractScrollArea::keyPressEvent(event);
}

void LogView::selectAll()
{
    if (lineCount_ == 0)
        return;
    anchor_ = 0;
    cursor_ = lineCount_ - 1;
    viewport()->update();
}

void LogView::clearSelection()
{
    // Both at -1 means no selection; hasSelection tests the anchor alone.
    anchor_ = cursor_ = -1;
    viewport()->update();
}

QString LogView::selectedText() const
{
    if (log_ == nullptr || !hasSelection())
        return {};
    return log_->text(firstSelected(), lastSelected());
}

void LogView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}
