// The Linux helper's loop is Qt's, watching the program's pipe itself: a
// library built on Qt shows its dialogs with QDialog::exec(), whose loop
// watches it too (and so does a GLib-based toolkit's, through Qt's GLib
// event dispatcher). Reading on the main thread spares every call the wake
// of a second thread, which costs more than the rest of the call here.
#include "channel.h"
#include "main_loop.h"

#include "board/bridge_protocol.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <array>

namespace orba2_bridge {

namespace {

// Escape is the program's stop, in every window it shows, the library's
// dialogs included: told to the program as soon as the key goes down, and
// then left to the dialog (which closes on it).
class StopKeyWatch final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key a widget ignores goes on to its parents: told once.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() && (event != told_ || key->timestamp() != toldAt_)) {
            told_ = event;
            toldAt_ = key->timestamp();
            writeToProgram(board::bridge::stopKeyFrame());
        }
        return false;
    }

private:
    const QEvent* told_ = nullptr;
    quint64 toldAt_ = 0;
};

class QtMainLoop final : public MainLoop {
public:
    QtMainLoop(int& argc, char** argv, const std::string& guiPlatform)
    {
        if (guiPlatform.empty()) {
            application_ = std::make_unique<QCoreApplication>(argc, argv);
        } else {
            qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(guiPlatform));
            auto gui = std::make_unique<QApplication>(argc, argv);
            // The library's dialogs come and go; the helper stays.
            gui->setQuitOnLastWindowClosed(false);
            gui->installEventFilter(&stopKeys_);
            application_ = std::move(gui);
        }
    }

    void run(const Received& received) override
    {
        QSocketNotifier requests(programInput(), QSocketNotifier::Read);
        QObject::connect(&requests, &QSocketNotifier::activated, [&received] {
            std::array<uint8_t, 16 * 1024> buffer;
            const long got = readFromProgram(buffer.data(), buffer.size());
            if (got > 0)
                received(buffer.data(), static_cast<size_t>(got));
            else if (got == 0) {
                endSoonWithoutTheProgram();
                QCoreApplication::exit(0); // ends a dialog's loop too
            }
        });
        QCoreApplication::exec();
    }

    void soon(std::function<void()> work) override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    }

private:
    StopKeyWatch stopKeys_;
    std::unique_ptr<QCoreApplication> application_;
};

} // namespace

std::unique_ptr<MainLoop> createMainLoop(int& argc, char** argv, const std::string& guiPlatform)
{
    return std::make_unique<QtMainLoop>(argc, argv, guiPlatform);
}

} // namespace orba2_bridge
