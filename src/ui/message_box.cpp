/*
 * Shows the program's messages as Qt message boxes and closes them on request, once
 * installMessageBoxHandler has given showBox and dismissBoxes to the message service. showBox
 * builds a non-modal box, pushes it on a stack shared with dismissBoxes, and waits in its own
 * event loop until the box finishes. A message shown during that wait pushes a second entry above
 * the first, and each showBox pops its own entry on return.
 */
#include "message_box.h"

#include "support/message_service.h"
#include "tick_timer.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>

#include <vector>

namespace ui {

namespace {

// The boxes waiting for an answer, outermost first.
std::vector<QPointer<QMessageBox>>& openBoxes()
{
    // Entries are QPointers, so a box already destroyed reads as null and dismissBoxes skips it.
    static std::vector<QPointer<QMessageBox>> boxes;
    return boxes;
}

QMessageBox::Icon toQtIcon(support::MessageIcon icon)
{
    switch (icon) {
    case support::MessageIcon::Question:
        return QMessageBox::Question;
    case support::MessageIcon::Information:
        return QMessageBox::Information;
    case support::MessageIcon::Warning:
        return QMessageBox::Warning;
    case support::MessageIcon::Error:
        return QMessageBox::Critical;
    case support::MessageIcon::None:
        break;
    }
    // MessageIcon::None, and any value outside the switch, gives a box with no icon.
    return QMessageBox::NoIcon;
}

QString shownText(const QString& text)
{
    // Laying out millions of characters would freeze the program for minutes.
    QString shown = text.size() > kMaxShownMessageLength
                        ? text.left(kMaxShownMessageLength) +
                              QStringLiteral("\n[…] (message tronqué : %1 caractères)").arg(text.size())
                        : text;
    // The board's texts end lines with CR LF; Qt wants LF alone.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown.trimmed();
}

support::MessageAnswer showBox(const QString& text, const QString& caption, support::MessageButtons buttons,
                               support::MessageIcon icon)
{
    // Only YesNo makes a question, with Escape meaning No; every other button choice shows OK
    // alone.
    const bool question = buttons == support::MessageButtons::YesNo;
    QMessageBox box(toQtIcon(icon), caption, shownText(text),
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::NonModal);
    if (question)
        box.setEscapeButton(QMessageBox::No);

    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    // The box is pushed before the loop starts, so a dismiss request that arrives during the wait
    // already finds it.
    openBoxes().emplace_back(&box);
    releaseTicksForNestedLoop();
    box.show();
    box.activateWindow();
    loop.exec();
    openBoxes().pop_back();

    if (!question)
        return support::MessageAnswer::Ok;
    return box.result() == QMessageBox::Yes ? support::MessageAnswer::Yes : support::MessageAnswer::No;
}

void dismissBoxes(int openCount)
{
    auto& boxes = openBoxes();
    // Boxes close from the newest down to index openCount: with three open and openCount 1, the
    // third and then the second are finished and the outermost stays. A box with an escape button
    // is finished with No, any other with Ok.
    for (int index = static_cast<int>(boxes.size()) - 1; index >= openCount && index >= 0; --index) {
        if (QMessageBox* box = boxes[static_cast<std::size_t>(index)])
            box->done(box->escapeButton() != nullptr ? QMessageBox::No : QMessageBox::Ok);
    }
}

} // namespace

void installMessageBoxHandler()
{
    support::setMessageHandler(showBox);
    support::setMessageDismisser(dismissBoxes);
}

} // namespace ui
