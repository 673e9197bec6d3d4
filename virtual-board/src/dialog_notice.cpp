#include "dialog_notice.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace vb {

void noticeMissingDialog(const char* entryName)
{
    const auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (application == nullptr || QThread::currentThread() != application->thread())
        return;
    // Nobody could close a box on these platforms.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("ORBA2 (carte virtuelle)"),
                    QStringLiteral("Cette fenêtre appartient à la bibliothèque du pilote de la carte ; "
                                   "la carte virtuelle n'en a pas.\n\n(%1)")
                        .arg(QString::fromLatin1(entryName)),
                    QMessageBox::Ok);
    box.exec();
}

} // namespace vb
