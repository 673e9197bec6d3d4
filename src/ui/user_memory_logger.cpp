#include "user_memory_logger.h"

#include "input_first.h"
#include "ui_user_memory_logger.h"

#include "board/entry_points.h"
#include "chart_legend.h"
#include "log_view.h"
#include "support/clock.h"
#include "support/message_service.h"

#include <QChart>
#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QSaveFile>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// Polling for the trigger bit.
constexpr int kTriggerPollMs = 1;
// The view catches up with the log at most twice a second and the chart at
// most once, in the same frame as the view: a repaint of the window costs as
// much as hundreds of lines logged whatever changed in it, and a run at 5 ms
// logs 100 lines in half a second, more than the view shows at once. A line
// logged after a quiet spell shows at once; the end of a run, Stop and Clear
// show everything at once.
constexpr qint64 kDisplayRefreshMs = 500;
constexpr qint64 kChartRefreshMs = 1000;

const QColor kCurveColours[memory::kLoggedCells] = {
    QColor(0, 0, 255),   QColor(220, 0, 0),   QColor(0, 150, 0),   QColor(255, 0, 128), QColor(128, 64, 0),
    QColor(0, 160, 192), QColor(160, 0, 192), QColor(255, 128, 0), QColor(96, 96, 96),  QColor(128, 128, 0),
};

QLineEdit* editOf(QSpinBox* upDown, const char* name)
{
    // The spin box's own edit is the edit box the user types the value into.
    auto* edit = upDown->findChild<QLineEdit*>();
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// Which bounds of an axis are rounded out to a step.
enum class RoundOut { None, High, LowAndHigh };

// Where an axis goes to show low..high: about five round steps (1, 2 or 5
// times a power of ten), the bounds rounded out to a step as asked; a flat
// curve is not drawn on an edge.
struct AxisFit {
    QValueAxis::TickType ticks = QValueAxis::TicksFixed;
    double step = 0;
    double min = 0;
    double max = 0;
};

AxisFit axisFit(double low, double high, RoundOut round)
{
    if (high - low < 1e-9) {
        const double room = std::max(1.0, std::abs(low) * 0.1);
        low -= room;
        high += room;
    }
    const double rough = (high - low) / 5.0;
    if (!std::isfinite(rough) || rough <= 0)
        return {QValueAxis::TicksFixed, 0, low, high};
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude;
    for (const double factor : {2.0, 5.0, 10.0})
        if (step < rough)
            step = magnitude * factor;
    return {QValueAxis::TicksDynamic, step, round == RoundOut::LowAndHigh ? std::floor(low / step) * step : low,
            round == RoundOut::None ? high : std::ceil(high / step) * step};
}

// Each change of an axis lays its labels out again and recomputes every
// curve attached to it, the dearest part of a redraw: an axis already where
// it should be is not touched.
bool isAt(const QValueAxis* axis, const AxisFit& fit)
{
    return axis->tickType() == fit.ticks && axis->min() == fit.min && axis->max() == fit.max &&
           (fit.ticks == QValueAxis::TicksFixed || axis->tickInterval() == fit.step);
}

void moveTo(QValueAxis* axis, const AxisFit& fit)
{
    if (isAt(axis, fit))
        return;
    axis->setTickType(fit.ticks);
    if (fit.ticks == QValueAxis::TicksFixed) {
        axis->setRange(fit.min, fit.max);
        return;
    }
    axis->setTickAnchor(0);
    // Never a small step over a wide range, even for a moment: it would lay
    // out thousands of labels.
    if (fit.step < axis->tickInterval()) {
        axis->setRange(fit.min, fit.max);
        axis->setTickInterval(fit.step);
    } else {
        axis->setTickInterval(fit.step);
        axis->setRange(fit.min, fit.max);
    }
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
    ButtonSaveLog = ui->ButtonSaveLog;
    ButtonQuitter = ui->ButtonQuitter;

    // Each menu choice makes a new window: a closed one is never reused, and
    // none keeps the program running once the main window is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);

    Memo1->setLog(&log_);
    Memo1->viewport()->installEventFilter(this);
    setUpChart();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    displayTimer_ = new QTimer(this);
    displayTimer_->setSingleShot(true);

    connect(Timer1, &QTimer::timeout, this, &TLogUserMemory::sampleCells);
    connect(displayTimer_, &QTimer::timeout, this, &TLogUserMemory::refreshDisplay);
    connect(ButtonStartLog, &QPushButton::clicked, this, &TLogUserMemory::startLog);
    connect(ButtonStopLog, &QPushButton::clicked, this, &TLogUserMemory::stopLog);
    connect(ButtonClearLog, &QPushButton::clicked, this, &TLogUserMemory::clearLog);
    connect(ButtonSaveLog, &QPushButton::clicked, this, &TLogUserMemory::saveLog);
    connect(ButtonQuitter, &QPushButton::clicked, this, &TLogUserMemory::stopAndClose);

    chooseSaveFile = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, QStringLiteral("Enregistrer le log"), QStringLiteral("log.csv"),
                                            QStringLiteral("Fichiers CSV (*.csv);;Tous les fichiers (*)"));
    };
}

TLogUserMemory::~TLogUserMemory()
{
    delete ui;
}

QChart* TLogUserMemory::chart() const
{
    return ui->ChartLog->chart();
}

void TLogUserMemory::setUpChart()
{
    QChart* chart = newChart();
    const QFont axisFont = chartAxisFont(this);

    timeAxis_ = new QValueAxis;
    timeAxis_->setTitleText(QStringLiteral("Temps (s)"));
    timeAxis_->setLabelFormat(QStringLiteral("%.6g"));
    timeAxis_->setLabelsFont(axisFont);
    timeAxis_->setTitleFont(axisFont);
    moveTo(timeAxis_, axisFit(0, 1, RoundOut::High));
    chart->addAxis(timeAxis_, Qt::AlignBottom);

    valueAxis_ = new QValueAxis;
    valueAxis_->setLabelFormat(QStringLiteral("%.6g"));
    valueAxis_->setLabelsFont(axisFont);
    moveTo(valueAxis_, axisFit(0, 1, RoundOut::LowAndHigh));
    chart->addAxis(valueAxis_, Qt::AlignLeft);

    for (int cell = 0; cell < memory::kLoggedCells; ++cell) {
        auto* curve = new QLineSeries;
        curve->setObjectName(QStringLiteral("MEM%1").arg(cell));
        curve->setName(QStringLiteral("MEM%1").arg(cell));
        QPen pen(kCurveColours[cell]);
        pen.setWidth(1);
        curve->setPen(pen);
        chart->addSeries(curve);
        curve->attachAxis(timeAxis_);
        curve->attachAxis(valueAxis_);
        curves_[static_cast<size_t>(cell)] = curve;
        makeLegendToggle(chart, curve);
    }
    showLiveChart(ui->ChartLog, chart);
}

bool TLogUserMemory::isWaitingForTrigger() const
{
    return Timer1->isActive() && running_ == 0;
}

void TLogUserMemory::startLog()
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
    // The chart shows the run being made; the text keeps every run.
    clearChart();
    appendLine(memory::logHeader().toUtf8());
    format_ = ui->RadioFormatFloat->isChecked() ? memory::LogFormat::Float : memory::LogFormat::Integer;
    Timer1->start();
}

void TLogUserMemory::sampleCells()
{
    const ui::InputFirst inputFirst;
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
    samples_.add(elapsed, values, format_);
    chartStale_ = true;
    appendLine(memory::logLine(elapsed, values, format_));
    if (elapsed > static_cast<uint32_t>(duration_)) {
        Timer1->stop();
        showPending();
    }
}

void TLogUserMemory::stopLog()
{
    Timer1->stop();
    chartStale_ = true; // a finished run's time axis is fitted to it
    showPending();
}

void TLogUserMemory::clearLog()
{
    log_.clear();
    clearChart();
    showPending();
}

void TLogUserMemory::stopAndClose()
{
    Timer1->stop();
    close();
}

void TLogUserMemory::saveLog()
{
    QString name = chooseSaveFile(this);
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".csv");
    // Written whole or not at all: a failed save leaves any earlier file as it was.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(log_.csv()) < 0 || !file.commit()) {
        support::showMessage(QStringLiteral("Impossible d'enregistrer le log dans le fichier %1 : %2")
                                 .arg(QDir::toNativeSeparators(name), file.errorString()),
                             QStringLiteral("Error"), support::MessageButtons::Ok, support::MessageIcon::Error);
    }
}

void TLogUserMemory::selectWholeLog()
{
    showPending();
    Memo1->selectAll();
}

bool TLogUserMemory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        selectWholeLog();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TLogUserMemory::closeEvent(QCloseEvent* event)
{
    Timer1->stop();
    QWidget::closeEvent(event);
}

void TLogUserMemory::appendLine(QByteArrayView line)
{
    log_.appendLine(line);
    scheduleDisplay();
}

void TLogUserMemory::clearChart()
{
    samples_.clear();
    chartStale_ = true;
    scheduleDisplay();
}

void TLogUserMemory::scheduleDisplay()
{
    if (displayTimer_->isActive())
        return;
    const qint64 since = lastShown_.isValid() ? lastShown_.elapsed() : kDisplayRefreshMs;
    displayTimer_->start(static_cast<int>(std::clamp<qint64>(kDisplayRefreshMs - since, 0, kDisplayRefreshMs)));
}

void TLogUserMemory::showPending()
{
    showLog();
    drawChart();
}

void TLogUserMemory::refreshDisplay()
{
    showLog();
    if (!chartStale_)
        return;
    // Half a refresh of slack: the chart's turn falls on every other refresh.
    if (!lastCharted_.isValid() || lastCharted_.elapsed() >= kChartRefreshMs - kDisplayRefreshMs / 2)
        drawChart();
    else
        scheduleDisplay(); // the chart's turn comes even if logging stops
}

void TLogUserMemory::showLog()
{
    displayTimer_->stop();
    Memo1->logChanged();
    lastShown_.start();
}

void TLogUserMemory::drawChart()
{
    lastCharted_.start();
    if (!chartStale_)
        return;
    chartStale_ = false;
    if (samples_.isEmpty()) {
        for (QLineSeries* curve : curves_)
            curve->clear();
        return;
    }
    // Time runs from the first sample. During a run the time axis, rounded up
    // to its step, moves once a step rather than at every redraw; a finished
    // run fills the chart's width.
    const double firstTime = samples_.minX();
    const AxisFit time = axisFit(firstTime, std::max(samples_.maxX(), firstTime + 0.1),
                                 Timer1->isActive() ? RoundOut::High : RoundOut::None);
    const AxisFit values = axisFit(samples_.minY(), samples_.maxY(), RoundOut::LowAndHigh);
    if (!isAt(timeAxis_, time) || !isAt(valueAxis_, values)) {
        // A moving axis recomputes every curve with the points it holds: the
        // curves are emptied first, so that each is computed once, with its
        // new points.
        for (QLineSeries* curve : curves_)
            curve->clear();
        moveTo(timeAxis_, time);
        moveTo(valueAxis_, values);
    }
    // The cost of a redraw grows with the points: a cell that holds still
    // is drawn with two.
    for (int cell = 0; cell < memory::kLoggedCells; ++cell)
        curves_[static_cast<size_t>(cell)]->replace(samples_.drawn(cell));
}
