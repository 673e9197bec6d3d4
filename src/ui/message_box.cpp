#include "message_box.h"

#include "support/message_service.h"

#include <QMessageBox>

namespace ui {

namespace {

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
    return QMessageBox::NoIcon;
}

support::MessageAnswer showBox(const QString& text, const QString& caption, support::MessageButtons buttons,
                               support::MessageIcon icon)
{
    // The board's texts end lines with CR LF; Qt wants LF alone.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const bool question = buttons == support::MessageButtons::YesNo;
    QMessageBox box(toQtIcon(icon), caption, shown.trimmed(),
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    const int answer = box.exec();
    if (!question)
        return support::MessageAnswer::Ok;
    return answer == QMessageBox::Yes ? support::MessageAnswer::Yes : support::MessageAnswer::No;
}

} // namespace

void installMessageBoxHandler()
{
    support::setMessageHandler(showBox);
}

} // namespace ui
