#pragma once
// "?" > "Guide d'utilisation": the user guide installed with the program,
// shown in a window of its own (its links to the other pages and its
// pictures included).

#include <QWidget>

class QTextBrowser;

class TFormUserGuide : public QWidget {
    Q_OBJECT

public:
    explicit TFormUserGuide(const QString& page, QWidget* parent = nullptr);

private:
    QTextBrowser* browser_;
};

namespace ui {

// The guide's first page as installed with this program (in the build tree,
// the same place under the build directory).
QString userGuidePath();

// Shows the guide at `page` in the window of `owner` (made once, raised
// afterwards); a guide that is not there is said in a box instead.
void showUserGuide(QWidget* owner, const QString& page = userGuidePath());

} // namespace ui
