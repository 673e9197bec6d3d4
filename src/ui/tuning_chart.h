#pragma once
// The tuning window's chart: the StallGuard strip, the RMS current and the
// speed of Y as the refresh ticks sample them, and the two SmartEnergy
// hysteresis thresholds as flat lines.

#include <array>

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
class QWidget;

namespace chip {
class TuningMonitor;
}

class TuningChart {
public:
    enum Curve { kCurveStallGuard, kCurveCurrent, kCurveMinHysteresis, kCurveMaxHysteresis, kCurveSpeed };

    // Builds the chart into the view, its axis texts in the window's font.
    void setUp(QChartView* view, const QWidget* window);

    QChart* chart() const { return chart_; }
    QLineSeries* curve(Curve curve) const { return series_[curve]; }
    // Counted from 1, as the curves are named; null outside 1..5.
    QLineSeries* series(int number) const;
    bool shown(Curve curve) const;

    void drawHysteresisLines(int semin, int semax);
    // The sampled curves as the monitor holds them.
    void showStrip(const chip::TuningMonitor& monitor);
    void resetCurrentAxis();

private:
    QChart* chart_ = nullptr;
    std::array<QLineSeries*, 5> series_{};
    QValueAxis* currentAxis_ = nullptr;
};
