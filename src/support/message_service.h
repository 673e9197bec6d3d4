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

// Shows a box and waits for its answer. Before the box opens, every box
// observer runs (a held jog must not lose its release to the box). Once
// the program is ending no box opens any more: questions answer No.
MessageAnswer showMessage(const QString& text, const QString& caption, MessageButtons buttons = MessageButtons::Ok,
                          MessageIcon icon = MessageIcon::None);

// Installs a handler and returns the previous one. An empty handler puts
// back the headless default, which prints "[caption] text" on stderr and
// answers No to questions.
MessageHandler setMessageHandler(MessageHandler handler);

// Something that must happen whenever a box is about to take the user's
// attention. Returns an id for removeBoxObserver.
int addBoxObserver(std::function<void()> observer);
void removeBoxObserver(int id);

// How many boxes are waiting for an answer right now (nested boxes count
// one each).
int openMessageCount();

// Answers every box opened above the given count with its default answer
// (OK, or No to a question), innermost first; used to end a script that
// waits in one of its boxes. The handler in charge decides how: a box
// handler installs it with setMessageDismisser.
void dismissMessagesAbove(int openCount);
using MessageDismisser = std::function<void(int openCount)>;
MessageDismisser setMessageDismisser(MessageDismisser dismisser);

} // namespace support
