#include "user_memory_logger.h"

#include "ui_user_memory_logger.h"

#include "board/entry_points.h"
#include "support/clock.h"
#include "support/message_service.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

// Polling for the trigger bit.
constexpr int kTriggerPollMs = 1;

QLineEdit* editOf(QSpinBox* upDown, const char* name)
{
    // The spin box's own edit is the edit box the user types the value into.
    auto* edit = upDown->findChild<QLineEdit*>();
    edit->setObjectName(QLatin1String(name));
    return edit;
}

} // namespace

TLogUserMemory::TLogUserMemory(QWidget* parent) : QWidget(parent, Qt::Window), ui(new Ui::TLogUserMemory)
{
    ui->setupUi(this);
    Memo1 = ui->Memo1;
    RadioGroupFormat = ui->RadioGroupFormat;
    UpDownPeriode = ui->UpDownPeriode;
    UpDownDuree = ui->UpDownDuree;
    UpDownBitTrigger = ui->UpDownBitTrigger;
    EditPeriode = editOf(UpDownPeriode, "EditPeriode");
    EditDuree = editOf(UpDownDuree, "EditDuree");
    EditBitTrigger = editOf(UpDownBitTrigger, "EditBitTrigger");
    ButtonStartLog = ui->ButtonStartLog;
    ButtonStopLog = ui->ButtonStopLog;
    ButtonClearLog = ui->ButtonClearLog;
    ButtonQuitter = ui->ButtonQuitter;

    // Each menu choice makes a new window: a closed one is never reused, and
    // none keeps the program running once the main window is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);

    Memo1->clear();
    // The log only grows; an undo history would double its memory.
    Memo1->document()->setUndoRedoEnabled(false);
    Memo1->viewport()->installEventFilter(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);

    connect(Timer1, &QTimer::timeout, this, &TLogUserMemory::Timer1Timer);
    connect(ButtonStartLog, &QPushButton::clicked, this, &TLogUserMemory::ButtonStartLogClick);
    connect(ButtonStopLog, &QPushButton::clicked, this, &TLogUserMemory::ButtonStopLogClick);
    connect(ButtonClearLog, &QPushButton::clicked, this, &TLogUserMemory::ButtonClearLogClick);
    connect(ButtonQuitter, &QPushButton::clicked, this, &TLogUserMemory::ButtonQuitterClick);
}

TLogUserMemory::~TLogUserMemory()
{
    delete ui;
}

bool TLogUserMemory::isWaitingForTrigger() const
{
    return Timer1->isActive() && running_ == 0;
}

void TLogUserMemory::ButtonStartLogClick()
{
    const int32_t triggerBit = UpDownBitTrigger->value();
    if (memory::isTriggerBitNumber(triggerBit) && !board::isPresent(_ORBA_MBControl)) {
        // Waiting for a bit that cannot be read would wait for ever.
        support::showMessage(QStringLiteral("Le déclenchement sur le bit %1 est impossible : la bibliothèque "
                                            "ORBA2 ne permet pas de lire les bits 320 à 415.")
                                 .arg(triggerBit),
                             QStringLiteral("Erreur"), support::MessageButtons::Ok, support::MessageIcon::Error);
        return;
    }

    period_ = UpDownPeriode->value();
    duration_ = UpDownDuree->value();
    triggerBit_ = triggerBit;
    if (memory::isTriggerBitNumber(triggerBit_)) {
        running_ = 0;
        Timer1->setInterval(kTriggerPollMs);
    } else {
        running_ = 1;
        startTime_ = support::tickCount();
        Timer1->setInterval(period_);
    }
    appendText(memory::logHeader());
    format_ = ui->RadioFormatFloat->isChecked() ? memory::LogFormat::Float : memory::LogFormat::Integer;
    Timer1->start();
}

void TLogUserMemory::Timer1Timer()
{
    if (running_ == 0) {
        memory::TriggerBlock block{};
        board::driverCall(_ORBA_MBControl, 1, block.data());
        if (!memory::triggerBitValue(block, triggerBit_))
            return;
        Timer1->setInterval(period_);
        running_ = 1;
        startTime_ = support::tickCount();
    }

    const uint32_t elapsed = support::tickCount() - startTime_;
    memory::LoggedValues values;
    for (int cell = 0; cell < memory::kLoggedCells; ++cell) {
        int32_t value = 0;
        if (board::driverCall(_ORBA_ReadUserMem, cell, &value) == 1)
            values[static_cast<size_t>(cell)] = value;
    }
    appendText(memory::logLine(elapsed, values, format_));
    if (elapsed > static_cast<uint32_t>(duration_))
        Timer1->stop();
}

void TLogUserMemory::ButtonStopLogClick()
{
    Timer1->stop();
}

void TLogUserMemory::ButtonClearLogClick()
{
    Memo1->clear();
}

void TLogUserMemory::ButtonQuitterClick()
{
    Timer1->stop();
    close();
}

void TLogUserMemory::Memo1DblClick()
{
    Memo1->selectAll();
}

bool TLogUserMemory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Memo1DblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TLogUserMemory::closeEvent(QCloseEvent* event)
{
    Timer1->stop();
    QWidget::closeEvent(event);
}

void TLogUserMemory::appendText(const QString& text)
{
    // Appended without touching the user's selection; the view follows the
    // end only when it was already there.
    QScrollBar* bar = Memo1->verticalScrollBar();
    const bool followEnd = bar->value() == bar->maximum();
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    if (followEnd)
        bar->setValue(bar->maximum());
}
