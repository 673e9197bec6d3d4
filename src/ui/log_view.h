#pragma once
// A read-only view of a long text log, one line per row in a fixed-pitch
// font. It draws only the lines on screen, so a log of tens of thousands of
// lines costs what the screen shows; it is told when the log has grown.
// Whole lines are selected with the mouse (drag, shift-click) or all at once;
// Ctrl+C copies them with their own line ends.

#include <QAbstractScrollArea>

namespace memory {
class LogText;
}

class LogView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit LogView(QWidget* parent = nullptr);

    // The log shown (not owned); nullptr shows nothing.
    void setLog(const memory::LogText* log);
    // The log has changed: take its new lines and size. The view keeps
    // following the end when it was there.
    void logChanged();
    // The lines of the log the view has taken in so far.
    qsizetype shownLines() const { return lineCount_; }

    void selectAll();
    void clearSelection();
    bool hasSelection() const { return anchor_ >= 0; }
    // The selected lines with their line ends, as in the log.
    QString selectedText() const;
    void copy() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int lineHeight() const;
    qsizetype lineAt(int y) const;
    void updateScrollBars();
    qsizetype firstSelected() const { return std::min(anchor_, cursor_); }
    qsizetype lastSelected() const { return std::max(anchor_, cursor_); }

    const memory::LogText* log_ = nullptr;
    qsizetype lineCount_ = 0;
    // Selected lines run from the anchor to the cursor; none when negative.
    qsizetype anchor_ = -1;
    qsizetype cursor_ = -1;
};
