#pragma once
// The program's end of the driver bridge: a helper process that hosts the
// driver library (orba2-bridge, possibly behind a launcher such as qemu-i386
// or wine64), supervised: started when the library is bound and again at the
// next call after it stops, ended when it says nothing for too long during a
// call, waited for in an event loop while a library dialog is open. The
// calls' frames are bridge_channel.h's. Like every driver call, these are
// made on the GUI thread only; its time and waits are support::tickCount's
// and sleepMs'.

#include "bridge_channel.h"
#include "bridge_process.h"
#include "entry_shape.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QEventLoop;
class QSocketNotifier;

namespace board {

struct BridgeSettings {
    QStringList command; // the helper and its arguments, after a launcher if any
    QString library;     // the library the helper loads; empty: its own default
    // While a call is under way, a helper that says nothing for this long is
    // taken for hung and ended (Wine may stall a healthy one for seconds
    // while it updates its prefix). A start may take longer: Wine's first
    // one prepares the whole prefix.
    int silenceLimitMs = 30000;
    int startLimitMs = 60000;
};

class BridgeClient {
public:
    static BridgeClient& instance();

    // Starts the helper and learns which entry points its library has. False,
    // with the reason on standard error, when it does not start or its
    // library does not load.
    bool start(const BridgeSettings& settings);
    // The program is done with the library: the helper is told to end (and
    // killed if it does not); no call starts it again.
    void stop();

    // Whether the library of the helper last started has the entry point.
    bool has(Entry entry) const;
    // One call. 0 when the helper is gone, cannot be started again, or
    // stops during the call.
    int32_t call(Entry entry, const CallArg* args);

    // The helper's process id, -1 when none runs.
    qint64 helperProcessId() const;
    // How many helpers stopped or were ended while the program wanted them:
    // each took the board's link with it.
    int helpersLost() const { return helpersLost_; }

private:
    BridgeClient() = default;
    bool launch(QString& error);
    bool readHello(QString& error);
    bool ensureRunning();
    bool restartPaused();
    void waitBlocking(const PendingCall& pending);
    void waitInEventLoop(PendingCall& pending);
    void endEventLoopWaits();
    void receive(int timeoutMs);
    void checkLife();
    void heard();
    void stopWatchingReplies();
    // The helper ended or must end now; `how` says why, for the user.
    void lose(const QString& how, bool killFirst);
    void report(const QString& text);
    int lifeCheckMs() const;

    BridgeSettings settings_;
    bool wanted_ = false; // between start() and stop()
    HelperProcess process_;
    BridgeChannel channel_;
    uint32_t lastHeard_ = 0;
    bool answeredSinceStart_ = false;
    bool quiet_ = false; // a stop was told and nothing was answered since
    // When the restarts were paused, if they are.
    std::optional<uint32_t> pausedAt_;
    // The identifier the program gave the library, given again to the
    // library of every helper started after it: in one process, the library
    // would still hold it.
    std::optional<int32_t> applicationId_;
    std::unique_ptr<QSocketNotifier> replies_;
    int eventLoopWaits_ = 0;
    int helpersLost_ = 0;
};

} // namespace board
