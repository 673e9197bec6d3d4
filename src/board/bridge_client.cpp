#include "bridge_client.h"

#include "support/clock.h"
#include "support/message_service.h"
#include "support/stop_gesture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cstdio>

namespace board {

namespace {

// A helper that stops before it answered anything is not started again
// sooner than this: a library that dies at once would cost a start per call.
constexpr uint32_t kRestartPauseMs = 1000;
// How long a helper told to end gets before it is killed.
constexpr int kEndGraceMs = 3000;

// Whether more than limitMs went by since `since`.
bool isPast(uint32_t since, int limitMs)
{
    return support::tickCount() - since > static_cast<uint32_t>(limitMs);
}

bool isGuiApplication()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && application->inherits("QGuiApplication");
}

// While the program waits for a library dialog, its own windows take no
// input, as under a modal dialog of its own, but the stop; they still
// repaint and their timers still run.
class InputBlocker final : public QObject {
public:
    InputBlocker() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return event->spontaneous() && (event->isInputEvent() || event->type() == QEvent::Close) &&
               !support::isStopGesture(watched, event);
    }
};

} // namespace

BridgeClient& BridgeClient::instance()
{
    // Never destroyed: a call may still be waiting on the stack when the
    // program ends.
    static BridgeClient* client = new BridgeClient;
    return *client;
}

bool BridgeClient::start(const BridgeSettings& settings)
{
    stop();
    settings_ = settings;
    applicationId_.reset();
    QString error;
    if (!launch(error)) {
        std::fprintf(stderr, "driver bridge: %s\n", qPrintable(error));
        return false;
    }
    wanted_ = true;
    quiet_ = false;
    pausedAt_.reset();
    return true;
}

void BridgeClient::stop()
{
    wanted_ = false;
    if (!process_.isRunning())
        return;
    stopWatchingReplies();
    process_.end(kEndGraceMs);
    endEventLoopWaits();
}

bool BridgeClient::has(Entry entry) const
{
    return channel_.has(entry);
}

qint64 BridgeClient::helperProcessId() const
{
    return process_.isRunning() ? process_.pid() : -1;
}

int BridgeClient::lifeCheckMs() const
{
    return std::max(10, settings_.silenceLimitMs / 10);
}

bool BridgeClient::launch(QString& error)
{
    QStringList arguments = settings_.command;
    // The helper says "still working" often enough for the silence limit.
    arguments << QStringLiteral("--alive-ms") << QString::number(std::max(1, settings_.silenceLimitMs / 5));
    if (isGuiApplication())
        arguments << QStringLiteral("--gui") << QCoreApplication::instance()->property("platformName").toString();
    if (!settings_.library.isEmpty())
        arguments << settings_.library;
    QString reason;
    if (!process_.start(arguments, reason)) {
        error = QStringLiteral("cannot start \"%1\": %2").arg(settings_.command.join(QLatin1Char(' ')), reason);
        return false;
    }
    channel_.restart();
    if (!readHello(reason)) {
        error = QStringLiteral("\"%1\" %2").arg(settings_.command.join(QLatin1Char(' ')), reason);
        return false;
    }
    answeredSinceStart_ = false;
    return true;
}

bool BridgeClient::readHello(QString& error)
{
    const uint32_t started = support::tickCount();
    uint8_t buffer[4096];
    for (;;) {
        switch (channel_.takeHello(error)) {
        case BridgeChannel::Hello::Loaded:
            return true;
        case BridgeChannel::Hello::Foreign:
            process_.kill();
            return false;
        case BridgeChannel::Hello::NotLoaded:
            process_.end(kEndGraceMs);
            return false;
        case BridgeChannel::Hello::Incomplete:
            break;
        }
        if (isPast(started, settings_.startLimitMs)) {
            process_.kill();
            error = QStringLiteral("did not answer within %1 s").arg(settings_.startLimitMs / 1000);
            return false;
        }
        const long got = process_.read(buffer, sizeof buffer, 100);
        if (got < 0) {
            error = QStringLiteral("ended before answering (%1)").arg(process_.end(kEndGraceMs));
            return false;
        }
        channel_.append(buffer, static_cast<size_t>(got));
    }
}

bool BridgeClient::restartPaused()
{
    if (pausedAt_ && support::tickCount() - *pausedAt_ < kRestartPauseMs)
        return true;
    pausedAt_.reset();
    return false;
}

bool BridgeClient::ensureRunning()
{
    if (process_.isRunning())
        return true;
    if (!wanted_ || restartPaused())
        return false;
    QString error;
    if (launch(error)) {
        if (applicationId_ && has(Entry::_ORBA_SetUserApplicationID)) {
            const CallArg identifier[] = {*applicationId_};
            call(Entry::_ORBA_SetUserApplicationID, identifier);
        }
        return true;
    }
    pausedAt_ = support::tickCount();
    report(QStringLiteral("The driver bridge could not be started again: %1.").arg(error));
    return false;
}

int32_t BridgeClient::call(Entry entry, const CallArg* args)
{
    if (!ensureRunning() || !has(entry))
        return 0;
    PendingCall pending;
    const std::vector<uint8_t> request = channel_.send(pending, entry, args);
    heard(); // the silence counts from the request
    if (!process_.write(request, settings_.silenceLimitMs)) {
        QString how;
        if (process_.hasEnded(how))
            lose(how, false);
        else
            lose(QStringLiteral("it stopped reading its input"), true);
    } else if (shapeOf(entry).opensWindow && QCoreApplication::instance() != nullptr &&
               QThread::currentThread() == QCoreApplication::instance()->thread()) {
        waitInEventLoop(pending);
    } else {
        waitBlocking(pending);
    }
    channel_.forget(pending);
    if (!pending.answered)
        return 0;
    int32_t result = 0;
    if (!channel_.finish(pending, entry, args, result)) {
        lose(QStringLiteral("its reply to %1 did not fit the call").arg(QLatin1String(entryName(entry))), true);
        return 0;
    }
    answeredSinceStart_ = true;
    quiet_ = false;
    if (entry == Entry::_ORBA_SetUserApplicationID)
        applicationId_ = args[0].integer;
    return result;
}

void BridgeClient::waitBlocking(const PendingCall& pending)
{
    while (!pending.answered && process_.isRunning())
        receive(lifeCheckMs());
}

// A library dialog: the program goes on (repaints, timers, the poll, whose
// calls the helper answers from the dialog's own event loop) until the
// dialog's reply comes.
void BridgeClient::waitInEventLoop(PendingCall& pending)
{
    QEventLoop loop;
    pending.loop = &loop;
    if (replies_ == nullptr) {
        replies_ = std::make_unique<QSocketNotifier>(process_.replyDescriptor(), QSocketNotifier::Read);
        QObject::connect(replies_.get(), &QSocketNotifier::activated, [this] { receive(0); });
    }
    replies_->setEnabled(true);
    ++eventLoopWaits_;
    QTimer life;
    QObject::connect(&life, &QTimer::timeout, [this] { checkLife(); });
    life.start(lifeCheckMs());
    {
        const InputBlocker blocker;
        // Ends early only when the program quits: the call is then given up
        // and its late reply dropped.
        if (!pending.answered && process_.isRunning())
            loop.exec();
    }
    pending.loop = nullptr;
    if (--eventLoopWaits_ == 0 && replies_ != nullptr)
        replies_->setEnabled(false);
}

void BridgeClient::receive(int timeoutMs)
{
    uint8_t buffer[16 * 1024];
    const long got = process_.read(buffer, sizeof buffer, timeoutMs);
    if (got < 0) {
        stopWatchingReplies();
        lose(process_.end(kEndGraceMs), false);
        return;
    }
    if (got == 0) {
        checkLife();
        return;
    }
    heard();
    channel_.append(buffer, static_cast<size_t>(got));
    if (const std::optional<QString> wrong = channel_.takeReplies())
        lose(*wrong, true);
}

void BridgeClient::checkLife()
{
    if (!process_.isRunning() || channel_.waiting().empty())
        return;
    QString how;
    if (process_.hasEnded(how)) {
        lose(how, false);
    } else if (isPast(lastHeard_, settings_.silenceLimitMs)) {
        lose(QStringLiteral("no sign of life for %1 s during a call; it was ended")
                 .arg(settings_.silenceLimitMs / 1000.0),
             true);
    }
}

// Before the pipe closes. The watch may be the one whose signal runs now:
// it goes once that is over.
void BridgeClient::stopWatchingReplies()
{
    if (replies_ == nullptr)
        return;
    replies_->setEnabled(false);
    replies_.release()->deleteLater();
}

void BridgeClient::heard()
{
    lastHeard_ = support::tickCount();
}

void BridgeClient::lose(const QString& how, bool killFirst)
{
    ++helpersLost_;
    stopWatchingReplies();
    if (killFirst)
        process_.kill();
    // Calls under way end with 0; the next call starts a new helper, at once
    // unless this one never answered anything.
    endEventLoopWaits();
    if (!answeredSinceStart_)
        pausedAt_ = support::tickCount();
    report(QStringLiteral("The driver bridge stopped (%1). The next driver call starts it again.").arg(how));
}

void BridgeClient::endEventLoopWaits()
{
    for (const PendingCall* pending : channel_.waiting())
        if (pending->loop != nullptr)
            pending->loop->quit();
}

// Said once: a helper that keeps stopping before it answers anything is not
// told again until a call goes through.
void BridgeClient::report(const QString& text)
{
    if (quiet_)
        return;
    quiet_ = true;
    if (!isGuiApplication()) {
        std::fprintf(stderr, "driver bridge: %s\n", qPrintable(text));
        std::fflush(stderr);
        return;
    }
    // After the call returns, from the event loop, so that the call in
    // progress ends at once.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [text] { support::showMessage(text, QStringLiteral("Error")); },
        Qt::QueuedConnection);
}

} // namespace board
