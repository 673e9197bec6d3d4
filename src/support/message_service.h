#pragma once
// Every message box of the program goes through here, so that tests can
// answer boxes and a headless run can print them.

#include <QString>

#include <functional>

namespace support {

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { None, Question, Information, Warning, Error };
enum class MessageAnswer { Ok, Yes, No };

using MessageHandler =
    std::function<MessageAnswer(const QString& text, const QString& caption, MessageButtons, MessageIcon)>;

MessageAnswer showMessage(const QString& text, const QString& caption,
                          MessageButtons buttons = MessageButtons::Ok,
                          MessageIcon icon = MessageIcon::None);

// Installs a handler and returns the previous one. An empty handler puts
// back the headless default, which prints "[caption] text" on stderr and
// answers No to questions.
MessageHandler setMessageHandler(MessageHandler handler);

} // namespace support
