#include "parameter_transfer.h"

#include "board/entry_points.h"
#include "parameter_store.h"
#include "support/exchange.h"
#include "support/input_file.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace params {

namespace {

const QString kErrorCaption = QStringLiteral("Erreur");

void refuse(TransferReport& report, Refusal why, const QString& text)
{
    report.refused = true;
    report.refusal = why;
    if (!text.isEmpty())
        report.messages.push_back({text, kErrorCaption});
}

// The box that says how far an exchange went before "Stop && Lock"; at the
// program's end, or a bench's signal, the caller says it.
void tellInterruption(TransferReport& report, const support::Exchange& exchange, const QString& what,
                      const QString& counted, const QString& more = QString())
{
    report.interrupted = true;
    if (exchange.stoppedByUser())
        report.messages.push_back({support::interruptionText(exchange, what, counted) + more, kErrorCaption});
}

QString unreadableText(const ParameterFile& file)
{
    return QStringLiteral("Impossible de lire le fichier de paramètres %1 (%2).").arg(file.path(), file.errorString());
}

// A device, a FIFO, a directory or a socket under that name: a save would
// put a plain file in its place (as root, /dev/null itself).
bool existsAndIsNotARegularFile(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Where the saved text goes: the file, replaced at once by commit(), or
// standard output.
class SaveTarget {
public:
    explicit SaveTarget(const QString& path) : path_(path), file_(path) {}

    bool toStandardOutput() const { return support::isStandardStream(path_); }

    // Before anything is read from the board: a file that cannot be made is
    // said before the board is asked for 400 parameters.
    bool open()
    {
        if (toStandardOutput())
            return true;
        if (!file_.open(QIODevice::WriteOnly)) {
            error_ = file_.errorString();
            return false;
        }
        return true;
    }

    bool write(const QByteArray& text)
    {
        if (toStandardOutput()) {
            if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size()) &&
                std::fflush(stdout) == 0)
                return true;
            error_ = systemReason(errno);
            return false;
        }
        if (file_.write(text) == text.size() && file_.commit())
            return true;
        error_ = file_.errorString();
        return false;
    }

    const QString& errorString() const { return error_; }

private:
    QString path_;
    QSaveFile file_; // dropped unwritten when destroyed before commit()
    QString error_;
};

} // namespace

QString numberList(const std::vector<int>& numbers)
{
    QStringList parts;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1)
            ++last;
        parts << (last == i ? QString::number(numbers[i]) : QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[last]));
        i = last + 1;
    }
    return parts.join(QStringLiteral(", "));
}

TransferReport saveParametersToFile(const QString& path)
{
    TransferReport report;
    const QString untouched = QStringLiteral(" Il n'a pas été modifié.");
    ParameterFile file(path);
    SaveTarget target(path);
    if (!target.toStandardOutput()) {
        if (existsAndIsNotARegularFile(path)) {
            refuse(report, Refusal::CannotCreate,
                   QStringLiteral("%1 n'est pas un fichier ordinaire : il n'a pas été remplacé par les paramètres.")
                       .arg(path));
            return report;
        }
        const ParameterFile::OpenResult opened = file.open();
        if (opened == ParameterFile::OpenResult::Interrupted) {
            refuse(report, Refusal::Interrupted, QString());
            return report;
        }
        if (opened != ParameterFile::OpenResult::Opened && opened != ParameterFile::OpenResult::Missing) {
            refuse(report, Refusal::CannotCreate, unreadableText(file) + untouched);
            return report;
        }
        if (!target.open()) {
            refuse(report, Refusal::CannotCreate,
                   QStringLiteral("Impossible de créer le fichier de paramètres %1 (%2).")
                       .arg(path, target.errorString()));
            return report;
        }
    }
    support::Exchange exchange("parameter save", kFileParameterCount, "parameters");
    const auto interrupted = [&] {
        refuse(report, Refusal::Interrupted, QString());
        tellInterruption(report, exchange, QStringLiteral("Sauvegarde des paramètres interrompue"),
                         QStringLiteral("paramètres lus"),
                         QStringLiteral(" Le fichier %1 n'a pas été modifié.").arg(path));
        return report;
    };
    for (int number = 0; number < kFileParameterCount; ++number) {
        if (!exchange.next())
            return interrupted();
        int32_t value = 0;
        // A parameter the board does not give leaves the whole file alone:
        // a zero in its place would reach the next board loaded, and the
        // file's old value beside the board's new ones makes a backup of
        // no board at all.
        if (board::driverCall(_ORBA_ReadParameter, number, &value) != 0)
            file.setValue(number, value);
        else
            report.unread.push_back(number);
        exchange.advance();
    }
    if (report.unread.size() == std::size_t(kFileParameterCount)) {
        refuse(report, Refusal::NothingRead,
               QStringLiteral("Aucun paramètre n'a pu être lu : le fichier %1 n'a pas été modifié.").arg(path));
        return report;
    }
    if (!report.unread.empty()) {
        refuse(report, Refusal::PartlyRead,
               QStringLiteral("Les paramètres N°%1 n'ont pas pu être lus : le fichier %2 n'a pas été modifié.")
                   .arg(numberList(report.unread), path));
        return report;
    }
    // The last moment a stop still leaves the file as it was.
    if (!exchange.next())
        return interrupted();
    const std::optional<QByteArray> text = file.text();
    if (!text || !target.write(*text))
        refuse(report, Refusal::WriteFailed,
               QStringLiteral("Impossible d'écrire le fichier de paramètres %1 (%2).")
                   .arg(path, text ? target.errorString() : QStringLiteral("mise en forme impossible")));
    return report;
}

ParametersToLoad readParametersToLoad(const QString& path)
{
    ParametersToLoad load;
    load.path = path;
    TransferReport& report = load.report;
    const QString nothingWritten = QStringLiteral(" : aucun paramètre n'a été écrit.");
    ParameterFile file(path);
    switch (file.open()) {
    case ParameterFile::OpenResult::Missing:
        refuse(report, Refusal::Missing, QStringLiteral("Fichier de paramètres introuvable : %1").arg(path));
        return load;
    case ParameterFile::OpenResult::Unreadable:
        refuse(report, Refusal::Unreadable, unreadableText(file));
        return load;
    case ParameterFile::OpenResult::TooLarge:
        refuse(report, Refusal::TooLarge,
               QStringLiteral("Le fichier %1 dépasse 1 Mio, ce n'est pas un fichier de paramètres").arg(path) +
                   nothingWritten);
        return load;
    case ParameterFile::OpenResult::Interrupted:
        refuse(report, Refusal::Interrupted, QString());
        return load;
    case ParameterFile::OpenResult::Opened:
        break;
    }
    // Any other file would give every parameter its own value back and look
    // like a successful load.
    if (!file.hasSection()) {
        refuse(report, Refusal::NotParameters,
               QStringLiteral("Le fichier %1 n'a pas de section [%2]").arg(path, QLatin1String(kParameterFileSection)) +
                   nothingWritten);
        return load;
    }
    report.ignoredKeys = file.otherKeys();
    report.repeatedKeys = file.repeatedKeys();
    report.repeatedSection = file.sectionHeadings() > 1;
    // A bench's signal during a long file's lists: they may be cut short,
    // and nothing is to be written anyway.
    if (support::exchangesStoppedForGood()) {
        refuse(report, Refusal::Interrupted, QString());
        return load;
    }
    bool anyValue = false;
    for (int number = 0; number < kFileParameterCount; ++number) {
        load.values[size_t(number)] = file.value(number);
        anyValue = anyValue || load.values[size_t(number)].has_value();
        if (!load.values[size_t(number)] && file.hasKey(number))
            report.invalid.push_back(number);
    }
    // Misspelt keys only: the same as no section.
    if (!anyValue)
        refuse(report, Refusal::NotParameters,
               QStringLiteral("La section [%1] du fichier %2 n'a aucune clé PRM_0 à PRM_399 à valeur entière")
                       .arg(QLatin1String(kParameterFileSection), path) +
                   nothingWritten);
    return load;
}

TransferReport writeParametersToBoard(const ParametersToLoad& load)
{
    TransferReport report = load.report;
    if (report.refused)
        return report;
    support::Exchange exchange("parameter load", kFileParameterCount, "parameters");
    const auto interrupted = [&] {
        tellInterruption(report, exchange, QStringLiteral("Chargement des paramètres interrompu"),
                         QStringLiteral("paramètres traités"));
        return report;
    };
    // Counted once done, whichever way (written, refused or skipped).
    for (int number = 0; number < kFileParameterCount; ++number, exchange.advance()) {
        if (!exchange.next())
            return interrupted();
        if (std::binary_search(report.invalid.begin(), report.invalid.end(), number))
            continue;
        const std::optional<int32_t>& inFile = load.values[size_t(number)];
        int32_t value = inFile.value_or(0);
        // Absent from the file: the board's own value, when it gives one.
        if (!inFile && board::driverCall(_ORBA_ReadParameter, number, &value) == 0)
            continue;
        // The read back may have been long: no write after a stop.
        if (!exchange.next())
            return interrupted();
        if (params::writeParameter(number, value) != 0)
            ++report.written;
        else
            report.refusedWrites.push_back(number);
    }
    if (!report.invalid.empty())
        report.messages.push_back(
            {QStringLiteral("Valeur non entière dans %1 pour les paramètres N°%2 : ils n'ont pas été écrits.")
                 .arg(load.path, numberList(report.invalid)),
             kErrorCaption});
    if (!report.refusedWrites.empty())
        report.messages.push_back(
            {QStringLiteral("La carte a refusé l'écriture des paramètres N°%1.").arg(numberList(report.refusedWrites)),
             kErrorCaption});
    return report;
}

TransferReport loadParametersFromFile(const QString& path)
{
    return writeParametersToBoard(readParametersToLoad(path));
}

} // namespace params
