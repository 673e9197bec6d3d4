/*
 * Builds and feeds the tuning window's chart. setUp makes three value axes and five line series,
 * and stores the series in series_ in the order of the Curve enum, so a Curve value indexes them
 * directly. StallGuard, speed and both hysteresis lines hang on the left axis and the RMS current
 * on the right one, and all of them share a hidden bottom axis from 0 to 100. showStrip and
 * drawHysteresisLines then replace the points of whole series. setUp must run first, because every
 * other method dereferences the stored pointers.
 */
#include "tuning_chart.h"

#include "chart_legend.h"

#include "chip/coil_current.h"
#include "chip/tuning_monitor.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>

namespace {

constexpr double kThresholdLineEndX = 99.0;
constexpr int kHysteresisScale = 32;

} // namespace

void TuningChart::setUp(QChartView* view, const QWidget* window)
{
    QChart* chart = newChart();
    const QFont axisFont = chartAxisFont(window);

    auto* left = new QValueAxis;
    left->setTitleText(QStringLiteral("StallGuard"));
    left->setRange(0, 1024);
    left->setTickType(QValueAxis::TicksDynamic);
    left->setTickAnchor(0);
    left->setTickInterval(100);
    left->setLabelFormat(QStringLiteral("%.0f"));
    left->setLabelsFont(axisFont);
    // Qt elides every label of an axis with a fixed step; let it thin them out instead.
    left->setTruncateLabels(false);
    left->setTitleFont(axisFont);
    chart->addAxis(left, Qt::AlignLeft);

    currentAxis_ = new QValueAxis;
    currentAxis_->setTitleText(QStringLiteral("Courant"));
    currentAxis_->setRange(0, chip::kHighestRmsCurrent);
    currentAxis_->setTickType(QValueAxis::TicksDynamic);
    currentAxis_->setTickAnchor(0);
    currentAxis_->setTickInterval(0.25);
    currentAxis_->setLabelFormat(QStringLiteral("%.2f"));
    currentAxis_->setGridLineVisible(false);
    currentAxis_->setLabelsFont(axisFont);
    currentAxis_->setTruncateLabels(false);
    currentAxis_->setTitleFont(axisFont);
    chart->addAxis(currentAxis_, Qt::AlignRight);

    auto* bottom = new QValueAxis;
    bottom->setRange(0, 100);
    bottom->setVisible(false);
    chart->addAxis(bottom, Qt::AlignBottom);

    struct CurveStyle {
        const char* name;
        QColor colour;
        int width;
        QValueAxis* axis;
    };
    // Listed in Curve enum order: entry i becomes series_[i], so reordering these entries breaks
    // every lookup by Curve.
    const CurveStyle styles[5] = {
        {"StallGuard", QColor(0, 0, 255), 2, left},       {"Courant RMS", QColor(255, 0, 128), 2, currentAxis_},
        {"MIN Hysteresis", QColor(0, 128, 192), 1, left}, {"MAX Hysteresis", QColor(0, 128, 192), 1, left},
        {"Vitesse", QColor(128, 64, 0), 2, left},
    };
    for (int i = 0; i < 5; ++i) {
        auto* curve = new QLineSeries;
        // Series1..Series5 match the numbering from 1 that series(int) accepts.
        curve->setObjectName(QStringLiteral("Series%1").arg(i + 1));
        curve->setName(QString::fromLatin1(styles[i].name));
        QPen pen(styles[i].colour);
        pen.setWidth(styles[i].width);
        curve->setPen(pen);
        chart->addSeries(curve);
        curve->attachAxis(bottom);
        curve->attachAxis(styles[i].axis);
        series_[i] = curve;
    }
    // The view is left without antialiasing: Qt Charts strokes a solid curve
    // one segment at a time, which antialiased took a quarter of every redraw
    // and left a bead at each joint of a flat curve.
    showLiveChart(view, chart);
    cacheChartLabels(chart);
    chart_ = chart;

    // The legend is where the user shows and hides a curve.
    for (const int curve : {kCurveMinHysteresis, kCurveMaxHysteresis})
        hideFromLegend(chart, series_[curve]);
    for (const int curve : {kCurveStallGuard, kCurveCurrent, kCurveSpeed})
        makeLegendToggle(chart, series_[curve]);
}

QLineSeries* TuningChart::series(int number) const
{
    // Maps 1..5 to indices 0..4; 0, 6 or any negative number gives null.
    return number >= 1 && number <= static_cast<int>(series_.size()) ? series_[number - 1] : nullptr;
}

bool TuningChart::shown(Curve curve) const
{
    return series_[curve]->isVisible();
}

void TuningChart::drawHysteresisLines(int semin, int semax)
{
    // Both thresholds are scaled by 32, with the upper one semax+1 steps above the lower: semin 2
    // and semax 3 give lines at 64 and 32 × 6 = 192, drawn from x 0 to 99 on the hidden 0..100
    // axis.
    const double low = kHysteresisScale * semin;
    const double high = kHysteresisScale * (semin + semax + 1);
    series_[kCurveMinHysteresis]->replace({QPointF(0, low), QPointF(kThresholdLineEndX, low)});
    series_[kCurveMaxHysteresis]->replace({QPointF(0, high), QPointF(kThresholdLineEndX, high)});
}

void TuningChart::showStrip(const chip::TuningMonitor& monitor)
{
    using Monitor = chip::TuningMonitor;
    const std::pair<Curve, Monitor::Strip> strips[] = {
        {kCurveStallGuard, Monitor::kStallGuard},
        {kCurveCurrent, Monitor::kCurrent},
        {kCurveSpeed, Monitor::kSpeed},
    };
    for (const auto& [curve, strip] : strips) {
        const std::deque<double>& samples = monitor.samples(strip);
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(samples.size()));
        // Samples take consecutive x values starting at the monitor's firstX for this count, and
        // replace drops the previous points in one call.
        const double firstX = Monitor::firstX(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            points.append(QPointF(firstX + static_cast<double>(i), samples[i]));
        series_[curve]->replace(points);
    }
}

void TuningChart::resetCurrentAxis()
{
    // Restores only the maximum set in setUp.
    currentAxis_->setMax(chip::kHighestRmsCurrent);
}
