#include "memory_log.h"

#include "cell_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>

namespace memory {

QString logHeader()
{
    QString header = QStringLiteral("Temps");
    for (int cell = 0; cell < kLoggedCells; ++cell)
        header += QStringLiteral(";MEM%1").arg(cell);
    return header + QLatin1Char('\n');
}

QByteArray logLine(uint32_t elapsedMs, const LoggedValues& values, LogFormat format)
{
    // Built in place, with no text per field: at the fastest period the
    // logger writes 200 lines a second.
    QByteArray line;
    line.reserve(16 + kLoggedCells * 16);
    const auto appendNumber = [&line](auto number) {
        char digits[16];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
        line.append(digits, end - digits);
    };
    appendNumber(elapsedMs);
    line.append(';');
    for (const std::optional<int32_t>& value : values) {
        if (value) {
            if (format == LogFormat::Float)
                line.append(cellFloatText(*value).toUtf8());
            else
                appendNumber(*value);
        }
        line.append(';');
    }
    line.append("\r\n");
    return line;
}

bool isTriggerBitNumber(int32_t bit)
{
    return bit >= kFirstTriggerBit;
}

bool triggerBitValue(const TriggerBlock& block, int32_t bit)
{
    if (bit < kFirstTriggerBit || bit > kLastTriggerBit)
        return false;
    const int offset = bit - kFirstTriggerBit;
    const uint8_t byte = block[static_cast<size_t>(kTriggerBlockSize - 1 - offset / 8)];
    return ((byte >> (offset % 8)) & 1) != 0;
}

namespace {

constexpr qsizetype kLogBlockBytes = 64 * 1024;

qsizetype withoutLineEnd(QByteArrayView bytes)
{
    qsizetype size = bytes.size();
    if (size > 0 && bytes[size - 1] == '\n')
        --size;
    if (size > 0 && bytes[size - 1] == '\r')
        --size;
    return size;
}

} // namespace

void LogText::appendLine(QByteArrayView bytes)
{
    if (blocks_.empty() || blocks_.back().size() + bytes.size() > blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kLogBlockBytes, bytes.size()));
    }
    QByteArray& block = blocks_.back();
    lines_.push_back({static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(block.size())});
    block.append(bytes);
    longest_ = std::max(longest_, withoutLineEnd(bytes));
}

void LogText::clear()
{
    blocks_.clear();
    lines_.clear();
    lines_.shrink_to_fit();
    longest_ = 0;
}

QByteArrayView LogText::bytes(qsizetype index) const
{
    const Line& line = lines_[static_cast<size_t>(index)];
    const QByteArray& block = blocks_[line.block];
    const size_t next = static_cast<size_t>(index) + 1;
    const qsizetype end = next < lines_.size() && lines_[next].block == line.block ? lines_[next].offset : block.size();
    return QByteArrayView(block).sliced(line.offset, end - line.offset);
}

QString LogText::line(qsizetype index) const
{
    const QByteArrayView all = bytes(index);
    return QString::fromUtf8(all.first(withoutLineEnd(all)));
}

QString LogText::text(qsizetype first, qsizetype last) const
{
    first = std::max<qsizetype>(first, 0);
    last = std::min(last, lineCount() - 1);
    QByteArray joined;
    for (qsizetype i = first; i <= last; ++i)
        joined.append(bytes(i));
    return QString::fromUtf8(joined);
}

QByteArray LogText::csv() const
{
    QByteArray file;
    for (qsizetype i = 0; i < lineCount(); ++i) {
        const QByteArrayView all = bytes(i);
        file.append(all.first(withoutLineEnd(all)));
        file.append("\r\n");
    }
    return file;
}

std::optional<double> plottedValue(const std::optional<int32_t>& value, LogFormat format)
{
    if (!value)
        return std::nullopt;
    if (format == LogFormat::Integer)
        return static_cast<double>(*value);
    const float number = std::bit_cast<float>(*value);
    if (!std::isfinite(number))
        return std::nullopt;
    return static_cast<double>(number);
}

QList<QPointF> drawnPoints(const std::vector<QPointF>& points)
{
    QList<QPointF> drawn;
    const size_t count = points.size();
    for (size_t i = 0; i < count; ++i) {
        const bool inner =
            i > 0 && i + 1 < count && points[i - 1].y() == points[i].y() && points[i + 1].y() == points[i].y();
        if (!inner)
            drawn.append(points[i]);
    }
    return drawn;
}

void LogCurves::add(uint32_t elapsedMs, const LoggedValues& values, LogFormat format)
{
    const bool kept = samples_++ % stride_ == 0;
    const double x = elapsedMs / 1000.0;
    for (int cell = 0; cell < kLoggedCells; ++cell) {
        const std::optional<double> y = plottedValue(values[static_cast<size_t>(cell)], format);
        if (!y)
            continue;
        if (!hasPoints_) {
            minX_ = maxX_ = x;
            minY_ = maxY_ = *y;
            hasPoints_ = true;
        }
        minX_ = std::min(minX_, x);
        maxX_ = std::max(maxX_, x);
        minY_ = std::min(minY_, *y);
        maxY_ = std::max(maxY_, *y);
        latest_[static_cast<size_t>(cell)] = QPointF(x, *y);
        if (kept)
            curves_[static_cast<size_t>(cell)].emplace_back(x, *y);
    }
    if (!kept)
        return;
    // Samples are kept on a common grid: each curve keeps the same ones.
    const bool full = std::any_of(curves_.begin(), curves_.end(),
                                  [](const std::vector<QPointF>& curve) { return curve.size() >= kMaxCurvePoints; });
    if (!full)
        return;
    for (std::vector<QPointF>& curve : curves_) {
        size_t next = 0;
        for (size_t i = 0; i < curve.size(); i += 2)
            curve[next++] = curve[i];
        curve.resize(next);
    }
    stride_ *= 2;
}

QList<QPointF> LogCurves::drawn(int cell) const
{
    std::vector<QPointF> all = points(cell);
    const std::optional<QPointF>& latest = latest_[static_cast<size_t>(cell)];
    if (latest && (all.empty() || latest->x() > all.back().x()))
        all.push_back(*latest);
    return drawnPoints(all);
}

void LogCurves::clear()
{
    latest_.fill(std::nullopt);
    for (std::vector<QPointF>& curve : curves_) {
        curve.clear();
        curve.shrink_to_fit();
    }
    stride_ = 1;
    samples_ = 0;
    hasPoints_ = false;
    minX_ = maxX_ = minY_ = maxY_ = 0;
}

} // namespace memory
