/*
 * Shows the missing-dialog notice as a Qt information box, but only when a QApplication exists and
 * the caller is on its thread. On the offscreen and minimal platforms a box that would not close
 * itself is skipped. A single-shot timer whose context is the box closes it after closeAfterMs,
 * and with ignoreQuit the box is shown and pumped by its own processEvents loop until it is
 * hidden, rather than by exec().
 */
#include "dialog_notice.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

namespace vb {

void noticeMissingDialog(const char* entryName, int64_t closeAfterMs, bool ignoreQuit)
{
    const auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (application == nullptr || QThread::currentThread() != application->thread())
        return;
    // Nobody could close a box on these platforms, unless it closes itself.
    const QString platform = QGuiApplication::platformName();
    if (closeAfterMs <= 0 && (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")))
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("ORBA2 (carte virtuelle)"),
                    QStringLiteral("Cette fenêtre appartient à la bibliothèque du pilote de la carte ; "
                                   "la carte virtuelle n'en a pas.\n\n(%1)")
                        .arg(QString::fromLatin1(entryName)),
                    QMessageBox::Ok);
    if (closeAfterMs > 0)
        QTimer::singleShot(std::chrono::milliseconds(closeAfterMs), &box, [&box] { box.done(QMessageBox::Ok); });
    if (!ignoreQuit) {
        box.exec();
        return;
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    // The loop ends only when the box hides, whether from a click or from the timer.
    while (box.isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace vb
