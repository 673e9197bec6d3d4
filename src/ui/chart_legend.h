#pragma once
// The program's charts: their common look, and legend entries through
// which the user shows and hides a curve.

class QChart;
class QChartView;
class QFont;
class QLineSeries;
class QWidget;

// A chart in the program's style: square, tight margins, the legend on the
// right, axis numbers in the user's format without thousands separators.
QChart* newChart();

// Puts a chart of live curves, its axes added, in its view, set up for
// frequent redraws: its grid, axis and tick lines drawn with one-pixel
// hairline pens, which look the same as the theme's (Qt strokes a line of
// a wider pen into an outline at every redraw, only to learn its bounds),
// and no index of the scene's items (Qt rebuilds it for every curve whose
// bounds move; a chart's few dozen items are found as fast without it).
void showLiveChart(QChartView* view, QChart* chart);

// Keeps the texts of a chart whose axes never change (axis labels, legend
// entries) as pixmaps once drawn, from now on and after each new layout: a
// curve along an edge of the plot area repaints the labels beside it at
// every redraw, and each is a laid-out rich text. Not for a chart whose axis
// ranges change: Qt Charts then rewrites its labels in place.
void cacheChartLabels(QChart* chart);

// The small font of axis labels, from the window's own.
QFont chartAxisFont(const QWidget* window);

// Each legend marker of the curve toggles it when clicked and says with a
// tick box whether it is drawn. Qt hides a marker with its series, so the
// marker is shown again at once: a hidden curve can be clicked back.
void makeLegendToggle(QChart* chart, QLineSeries* curve);

// Leaves the curve out of the legend.
void hideFromLegend(QChart* chart, QLineSeries* curve);
