#include "parameter_transfer.h"

#include "parameter_file.h"

#include "board/entry_points.h"
#include "support/exchange.h"

#include <QStringList>

namespace params {

namespace {

const QString kErrorCaption = QStringLiteral("Erreur");

void refuse(TransferReport& report, const QString& text)
{
    report.refused = true;
    report.messages.push_back({text, kErrorCaption});
}

QString unreadableText(const ParameterFile& file)
{
    return QStringLiteral("Impossible de lire le fichier de paramètres %1 (%2).").arg(file.path(), file.errorString());
}

} // namespace

QString numberList(const std::vector<int>& numbers)
{
    QStringList parts;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1)
            ++last;
        parts << (last == i ? QString::number(numbers[i])
                            : QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[last]));
        i = last + 1;
    }
    return parts.join(QStringLiteral(", "));
}

TransferReport saveParametersToFile(const QString& path)
{
    TransferReport report;
    ParameterFile file(path);
    if (file.open() == ParameterFile::OpenResult::Unreadable) {
        refuse(report, unreadableText(file) + QStringLiteral(" Il n'a pas été modifié."));
        return report;
    }
    support::Exchange exchange("parameter save", kFileParameterCount, "parameters");
    for (int number = 0; number < kFileParameterCount; ++number) {
        if (!exchange.next()) {
            report.interrupted = true;
            refuse(report, support::interruptionText(exchange, QStringLiteral("Sauvegarde des paramètres interrompue"),
                                                         QStringLiteral("paramètres lus")) +
                               QStringLiteral(" Le fichier %1 n'a pas été modifié.").arg(path));
            return report;
        }
        int32_t value = 0;
        // A parameter the board does not give keeps what the file held: a
        // zero written in its place would reach the next board loaded.
        if (board::driverCall(_ORBA_ReadParameter, number, &value) != 0)
            file.setValue(number, value);
        else
            report.unread.push_back(number);
        exchange.advance();
    }
    if (report.unread.size() == std::size_t(kFileParameterCount)) {
        refuse(report, QStringLiteral("Aucun paramètre n'a pu être lu : le fichier %1 n'a pas été modifié.").arg(path));
        return report;
    }
    if (!file.save())
        refuse(report, QStringLiteral("Impossible d'écrire le fichier de paramètres %1 (%2).")
                           .arg(path, file.errorString()));
    return report;
}

TransferReport loadParametersFromFile(const QString& path)
{
    TransferReport report;
    ParameterFile file(path);
    switch (file.open()) {
    case ParameterFile::OpenResult::Missing:
        refuse(report, QStringLiteral("Fichier de paramètres introuvable : %1").arg(path));
        return report;
    case ParameterFile::OpenResult::Unreadable:
        refuse(report, unreadableText(file));
        return report;
    case ParameterFile::OpenResult::Opened:
        break;
    }
    // Any other file would give every parameter its own value back and look
    // like a successful load.
    if (!file.hasSection()) {
        refuse(report, QStringLiteral("Le fichier %1 n'a pas de section [%2] : aucun paramètre n'a été écrit.")
                           .arg(path, QLatin1String(kParameterFileSection)));
        return report;
    }
    support::Exchange exchange("parameter load", kFileParameterCount, "parameters");
    for (int number = 0; number < kFileParameterCount; ++number) {
        if (!exchange.next()) {
            report.interrupted = true;
            report.messages.push_back(
                {support::interruptionText(exchange, QStringLiteral("Chargement des paramètres interrompu"),
                                           QStringLiteral("paramètres traités")),
                 kErrorCaption});
            break;
        }
        exchange.advance();
        int32_t value = 0;
        if (const std::optional<int32_t> written = file.value(number)) {
            value = *written;
        } else if (file.hasKey(number)) {
            report.invalid.push_back(number);
            continue;
        } else if (board::driverCall(_ORBA_ReadParameter, number, &value) == 0) {
            // Absent from the file and not given by the board: nothing to write.
            continue;
        }
        if (board::driverCall(_ORBA_WriteParameter, number, value, 1, 1000) == 0)
            report.refusedWrites.push_back(number);
    }
    if (!report.invalid.empty())
        report.messages.push_back(
            {QStringLiteral("Valeur non entière dans %1 pour les paramètres N°%2 : ils n'ont pas été écrits.")
                 .arg(path, numberList(report.invalid)),
             kErrorCaption});
    if (!report.refusedWrites.empty())
        report.messages.push_back({QStringLiteral("La carte a refusé l'écriture des paramètres N°%1.")
                                       .arg(numberList(report.refusedWrites)),
                                   kErrorCaption});
    return report;
}

} // namespace params
