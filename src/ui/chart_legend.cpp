#include "chart_legend.h"

#include <QApplication>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>

void makeLegendToggle(QChart* chart, QLineSeries* curve)
{
    const QString name = curve->name();
    for (QLegendMarker* marker : chart->legend()->markers(curve)) {
        const auto restyle = [marker, curve, name] {
            marker->setVisible(true);
            marker->setLabel((curve->isVisible() ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + name);
            QColor text = QApplication::palette().color(QPalette::WindowText);
            if (!curve->isVisible())
                text.setAlpha(110);
            marker->setLabelBrush(text);
        };
        QObject::connect(marker, &QLegendMarker::clicked, curve, [curve] { curve->setVisible(!curve->isVisible()); });
        QObject::connect(curve, &QLineSeries::visibleChanged, marker, restyle);
        restyle();
    }
}

void hideFromLegend(QChart* chart, QLineSeries* curve)
{
    for (QLegendMarker* marker : chart->legend()->markers(curve))
        marker->setVisible(false);
}
