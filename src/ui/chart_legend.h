#pragma once
// Legend entries through which the user shows and hides a chart's curve.

class QChart;
class QLineSeries;

// Each legend marker of the curve toggles it when clicked and says with a
// tick box whether it is drawn. Qt hides a marker with its series, so the
// marker is shown again at once: a hidden curve can be clicked back.
void makeLegendToggle(QChart* chart, QLineSeries* curve);

// Leaves the curve out of the legend.
void hideFromLegend(QChart* chart, QLineSeries* curve);
