/*
 * Opens the user guide installed as Markdown in a separate window owned by the calling widget, and
 * reuses that window on later calls. The page path is the executable's folder plus a relative
 * folder fixed at build time; a missing file is reported in an error box and nothing opens.
 */
#include "user_guide.h"

#include "support/message_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

TFormUserGuide::TFormUserGuide(const QString& page, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TFormUserGuide"));
    setWindowTitle(QStringLiteral("Guide d'utilisation"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("BrowserGuide"));
    // Links to the web go to the desktop's browser; the guide's own pages stay here.
    browser_->setOpenExternalLinks(true);
    layout->addWidget(browser_);
    // Loading the page as a Markdown resource lets its relative links and pictures resolve against
    // the guide file's folder.
    browser_->setSource(QUrl::fromLocalFile(page), QTextDocument::MarkdownResource);
    resize(760, 600);
}

namespace ui {

QString userGuidePath()
{
    // cleanPath folds any ".." in the relative folder into a plain path.
    return QDir::cleanPath(QStringLiteral("%1/%2/user-guide.md")
                               .arg(QCoreApplication::applicationDirPath(), QStringLiteral(OTC_GUIDE_DIR_FROM_BIN)));
}

void showUserGuide(QWidget* owner, const QString& page)
{
    if (!QFileInfo(page).isFile()) {
        support::showMessage(QStringLiteral("Le guide d'utilisation n'est pas installé : %1 est introuvable.")
                                 .arg(QDir::toNativeSeparators(page)),
                             QStringLiteral("Erreur"), support::MessageButtons::Ok, support::MessageIcon::Error);
        return;
    }
    // An existing guide window is only raised; the page passed this time is not loaded into it.
    auto* guide = owner->findChild<TFormUserGuide*>(QString(), Qt::FindDirectChildrenOnly);
    if (guide == nullptr)
        guide = new TFormUserGuide(page, owner);
    guide->show();
    guide->raise();
    guide->activateWindow();
}

} // namespace ui
