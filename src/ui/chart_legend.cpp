#include "chart_legend.h"

#include <QAbstractAxis>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPen>
#include <QWidget>

QChart* newChart()
{
    auto* chart = new QChart;
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(2, 2, 2, 2));
    QLocale numbers;
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    chart->setLocale(numbers);
    chart->setLocalizeNumbers(true);
    chart->legend()->setAlignment(Qt::AlignRight);
    return chart;
}

void showLiveChart(QChartView* view, QChart* chart)
{
    const auto hairline = [](QPen pen) {
        pen.setWidth(0);
        return pen;
    };
    for (QAbstractAxis* axis : chart->axes()) {
        axis->setLinePen(hairline(axis->linePen()));
        axis->setGridLinePen(hairline(axis->gridLinePen()));
        axis->setMinorGridLinePen(hairline(axis->minorGridLinePen()));
    }
    view->setChart(chart);
    view->scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
}

void cacheChartLabels(QChart* chart)
{
    const auto cache = [chart] {
        if (chart->scene() == nullptr)
            return;
        const QList<QGraphicsItem*> items = chart->scene()->items();
        for (QGraphicsItem* item : items)
            if (item->type() == QGraphicsTextItem::Type)
                item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    };
    // A new layout makes new labels.
    QObject::connect(chart, &QChart::plotAreaChanged, chart, cache);
    cache();
}

QFont chartAxisFont(const QWidget* window)
{
    // Eleven labels must fit the height of the tuning window's chart.
    QFont font = window->font();
    font.setPixelSize(10);
    return font;
}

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
