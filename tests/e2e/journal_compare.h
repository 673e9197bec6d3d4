#pragma once
// Reading a journal or a trace without its time column, and judging that a
// journal holds the calls of a trace: the same calls in the same order with
// the same arguments and results; outputs, where the journal shows them,
// equal to the trace's.

#include <QFile>
#include <QString>
#include <QStringList>

namespace journal_compare {

inline QStringList callsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList calls;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            calls << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
    }
    return calls;
}

// The first difference, or an empty text.
inline QString firstDifference(const QStringList& journal, const QStringList& trace)
{
    const QLatin1String arrow(" -> ");
    for (qsizetype i = 0; i < std::max(journal.size(), trace.size()); ++i) {
        const QString inJournal = journal.value(i, QStringLiteral("(none)"));
        const QString inTrace = trace.value(i, QStringLiteral("(none)"));
        const bool sameCall = inJournal.section(arrow, 0, 0) == inTrace.section(arrow, 0, 0);
        const bool outputsAgree = !inJournal.contains(arrow) || inJournal == inTrace;
        if (!sameCall || !outputsAgree)
            return QStringLiteral("call %1: journal \"%2\", trace \"%3\"").arg(i).arg(inJournal, inTrace);
    }
    return {};
}

} // namespace journal_compare
