/*
 * Decides which driver library the program binds and how. resolveDriverChoice merges the command
 * line and the environment value by value and falls back to the settings file only when both name
 * nothing; readDriverSettings checks the [driver] group and, for any file it rejects, returns the
 * default choice with the reason in English and French. setDriverChoice stores the result once in
 * programChoice, which driverChoice returns; before that, driverChoice recomputes from the bridge
 * command and the environment without the settings file. virtualBoardPath and bridgeHelperPath
 * look for files the program carries, in fixed places relative to the executable's directory.
 */
#include "driver_choice.h"

#include "bridge_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

namespace board {

namespace {

// Unset until setDriverChoice; while unset, driverChoice() recomputes on each call.
std::optional<DriverChoice> programChoice;

// The three values the [driver] kind key accepts, compared exactly after trimming, so case
// matters; writeDriverSettings writes the same words back.
const QLatin1String kKindLibrary("library");
const QLatin1String kKindBridge("bridge");
const QLatin1String kKindVirtualBoard("virtual-board");

QString programDir()
{
    // Empty without a QCoreApplication, which makes virtualBoardPath and bridgeHelperPath return
    // empty.
    return QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath() : QString();
}

QString existingFile(const QString& path)
{
    // An absolute path only for an existing regular file (a link to one counts); empty for a
    // directory or a missing path.
    return QFileInfo(path).isFile() ? QFileInfo(path).absoluteFilePath() : QString();
}

SettingsProblem problem(const QString& english, const QString& french)
{
    return {english, french};
}

} // namespace

QString driverSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/orbalink-testcenter/settings.ini");
}

QString virtualBoardPath(bool bits32)
{
    const QString dir = programDir();
    if (dir.isEmpty())
        return {};
    // The installed board is looked for first; `bits32` inserts "/i386" before "/libORBA2.so".
    const QString installed =
        QStringLiteral("%1/%2%3/libORBA2.so")
            .arg(dir, QStringLiteral(OTC_VIRTUAL_BOARD_DIR_FROM_BIN), bits32 ? QStringLiteral("/i386") : QString());
    if (const QString found = existingFile(installed); !found.isEmpty())
        return QDir::cleanPath(found);
    // The build tree: the 32-bit board in bin32/, this machine's beside the program.
    return QDir::cleanPath(
        existingFile(bits32 ? dir + QStringLiteral("/../bin32/libORBA2.so") : dir + QStringLiteral("/libORBA2.so")));
}

QString bridgeHelperPath(const QString& name)
{
    const QString dir = programDir();
    if (dir.isEmpty())
        return {};
    for (const QString& candidate : {dir + QLatin1Char('/') + name,
                                     QStringLiteral("%1/%2/%3").arg(dir, QStringLiteral(OTC_HELPER_DIR_FROM_BIN), name),
                                     dir + QStringLiteral("/../bin32/") + name}) {
        // A candidate must be both a regular file and executable; the first such one in the order
        // above wins.
        if (QFileInfo(candidate).isFile() && QFileInfo(candidate).isExecutable())
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    return {};
}

DriverChoice readDriverSettings(const QString& path, SettingsProblem& found)
{
    // Reset first, so the caller sees only a problem found by this read.
    found = {};
    const QFileInfo file(path);
    // A dangling symbolic link is not treated as absent: it goes on and is rejected below as not a
    // regular file.
    if (!file.exists() && !file.isSymLink())
        return {};
    const auto ignored = [&](const SettingsProblem& why) {
        found = why;
        return DriverChoice{};
    };
    if (!file.isFile())
        return ignored(problem(QStringLiteral("settings file %1 is not a regular file").arg(path),
                               QStringLiteral("Le fichier de réglages %1 n'est pas un fichier ordinaire").arg(path)));
    if (!file.isReadable())
        return ignored(problem(QStringLiteral("settings file %1 cannot be read").arg(path),
                               QStringLiteral("Le fichier de réglages %1 ne peut pas être lu").arg(path)));
    if (file.size() == 0)
        return ignored(problem(QStringLiteral("settings file %1 is empty").arg(path),
                               QStringLiteral("Le fichier de réglages %1 est vide").arg(path)));

    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return ignored(problem(QStringLiteral("settings file %1 is not an INI file").arg(path),
                               QStringLiteral("Le fichier de réglages %1 n'est pas au format INI").arg(path)));
    // A file whose keys all lie in other groups passes here and is judged by the kind check below.
    if (settings.allKeys().isEmpty())
        return ignored(problem(QStringLiteral("settings file %1 holds no setting").arg(path),
                               QStringLiteral("Le fichier de réglages %1 ne contient aucun réglage").arg(path)));
    settings.beginGroup(QStringLiteral("driver"));
    // Each value is trimmed, so one of only spaces counts as empty.
    const QString kind = settings.value(QStringLiteral("kind")).toString().trimmed();
    DriverChoice choice;
    choice.origin = DriverOrigin::Settings;
    choice.library = settings.value(QStringLiteral("library")).toString().trimmed();
    choice.bridge = settings.value(QStringLiteral("bridge")).toString().trimmed();
    choice.scenario = settings.value(QStringLiteral("scenario")).toString().trimmed();
    if (kind.isEmpty()) {
        // Other groups only (nothing chosen yet) are fine; driver keys without a kind are not.
        if (choice.library.isEmpty() && choice.bridge.isEmpty() && choice.scenario.isEmpty())
            return {};
        return ignored(problem(QStringLiteral("settings file %1: [driver] has no kind (library, bridge or "
                                              "virtual-board)")
                                   .arg(path),
                               QStringLiteral("Le fichier de réglages %1 : [driver] n'a pas de kind (library, "
                                              "bridge ou virtual-board)")
                                   .arg(path)));
    }
    // Builds, for example, "settings file P: the driver library /x/libORBA2.so does not exist".
    const auto missing = [&](const QString& what, const QString& file, const QString& french) {
        return ignored(
            problem(QStringLiteral("settings file %1: the %2 %3 does not exist").arg(path, what, file),
                    QStringLiteral("Le fichier de réglages %1 : %2 %3 n'existe pas").arg(path, french, file)));
    };
    if (kind == kKindLibrary) {
        choice.kind = DriverKind::Library;
        // The library must be an existing regular file; any bridge or scenario key in the file is
        // dropped, so the choice carries only what its kind uses.
        if (choice.library.isEmpty() || !QFileInfo(choice.library).isFile())
            return missing(QStringLiteral("driver library"), choice.library,
                           QStringLiteral("la bibliothèque du pilote"));
        choice.bridge.clear();
        choice.scenario.clear();
    } else if (kind == kKindBridge) {
        choice.kind = DriverKind::Bridge;
        if (choice.bridge.isEmpty())
            return ignored(
                problem(QStringLiteral("settings file %1: [driver] bridge names no helper command").arg(path),
                        QStringLiteral("Le fichier de réglages %1 : [driver] bridge ne donne pas de "
                                       "commande d'assistant")
                            .arg(path)));
        // The library is optional for a bridge, but one that is named must exist on this machine.
        if (!choice.library.isEmpty() && !QFileInfo(choice.library).isFile())
            return missing(QStringLiteral("driver library"), choice.library,
                           QStringLiteral("la bibliothèque du pilote"));
        choice.scenario.clear();
    } else if (kind == kKindVirtualBoard) {
        choice.kind = DriverKind::VirtualBoard;
        // Any library key is replaced by the board this program carries; the scenario is checked
        // before the board, so a missing scenario is reported first.
        choice.library = virtualBoardPath();
        choice.bridge.clear();
        if (!choice.scenario.isEmpty() && !QFileInfo(choice.scenario).isFile())
            return missing(QStringLiteral("scenario"), choice.scenario, QStringLiteral("le scénario"));
        if (choice.library.isEmpty())
            return ignored(problem(QStringLiteral("settings file %1: this program has no virtual board").arg(path),
                                   QStringLiteral("Le fichier de réglages %1 : ce programme n'a pas de carte "
                                                  "virtuelle")
                                       .arg(path)));
    } else {
        return ignored(problem(QStringLiteral("settings file %1: unknown driver kind \"%2\" (library, bridge or "
                                              "virtual-board)")
                                   .arg(path, kind),
                               QStringLiteral("Le fichier de réglages %1 : type de pilote « %2 » inconnu (library, "
                                              "bridge ou virtual-board)")
                                   .arg(path, kind)));
    }
    return choice;
}

bool writeDriverSettings(const QString& path, const DriverChoice& choice, QString& error)
{
    // Creates the parent directories; a path that is itself a directory is refused. The errors
    // here are in French only.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || QFileInfo(path).isDir()) {
        error = QStringLiteral("Le fichier de réglages %1 ne peut pas être créé.").arg(path);
        return false;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("driver"));
    // An empty key inside the group removes every key of [driver], so keys of an earlier kind do
    // not survive; other groups are untouched, and the Default kind leaves the group empty.
    settings.remove(QString());
    switch (choice.kind) {
    case DriverKind::Default:
        break;
    case DriverKind::Library:
        settings.setValue(QStringLiteral("kind"), kKindLibrary);
        settings.setValue(QStringLiteral("library"), choice.library);
        break;
    case DriverKind::Bridge:
        settings.setValue(QStringLiteral("kind"), kKindBridge);
        settings.setValue(QStringLiteral("bridge"), choice.bridge);
        if (!choice.library.isEmpty())
            settings.setValue(QStringLiteral("library"), choice.library);
        break;
    case DriverKind::VirtualBoard:
        settings.setValue(QStringLiteral("kind"), kKindVirtualBoard);
        if (!choice.scenario.isEmpty())
            settings.setValue(QStringLiteral("scenario"), choice.scenario);
        break;
    }
    settings.endGroup();
    // Written now, so that the status below reflects a failed write.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        error = QStringLiteral("Le fichier de réglages %1 n'a pas pu être écrit.").arg(path);
        return false;
    }
    return true;
}

// Example: a command-line bridge "helper" with ORBA2_LIBRARY=/a/lib.so gives library /a/lib.so,
// bridge "helper", origin CommandLine and kind Bridge.
DriverChoice resolveDriverChoice(const QString& commandLineLibrary, const QString& commandLineBridge,
                                 const QProcessEnvironment& environment, const QString& settingsPath,
                                 SettingsProblem& found)
{
    found = {};
    const QString environmentLibrary = environment.value(QStringLiteral("ORBA2_LIBRARY"));
    const QString environmentBridge = environment.value(QStringLiteral("ORBA2_BRIDGE"));
    DriverChoice choice;
    choice.library = !commandLineLibrary.isEmpty() ? commandLineLibrary : environmentLibrary;
    choice.bridge = !commandLineBridge.isEmpty() ? commandLineBridge : environmentBridge;
    if (!commandLineLibrary.isEmpty() || !commandLineBridge.isEmpty()) {
        choice.origin = DriverOrigin::CommandLine;
    } else if (!choice.library.isEmpty() || !choice.bridge.isEmpty()) {
        choice.origin = DriverOrigin::Environment;
    } else {
        // Both empty: the settings decide; a missing or rejected file gives the default choice,
        // origin Default.
        return readDriverSettings(settingsPath, found);
    }
    choice.kind = choice.bridge.isEmpty() ? DriverKind::Library : DriverKind::Bridge;
    return choice;
}

void setDriverChoice(const DriverChoice& choice)
{
    programChoice = choice;
    // The scenario is exported only when ORBA2_SIM_CONFIG is unset or empty, so the environment's
    // own value wins.
    if (!choice.scenario.isEmpty() && qEnvironmentVariableIsEmpty("ORBA2_SIM_CONFIG"))
        qputenv("ORBA2_SIM_CONFIG", QFile::encodeName(choice.scenario));
}

SettingsProblem chooseProgramDriver(const QString& commandLineLibrary, const QString& commandLineBridge)
{
    SettingsProblem found;
    setDriverChoice(resolveDriverChoice(commandLineLibrary, commandLineBridge, QProcessEnvironment::systemEnvironment(),
                                        driverSettingsPath(), found));
    return found;
}

DriverChoice driverChoice()
{
    if (programChoice)
        return *programChoice;
    SettingsProblem unused;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No settings file here: only main() and the bench commands read it.
    return resolveDriverChoice(QString(), driverBridgeCommand(), environment, QString(), unused);
}

QString driverDescription(const DriverChoice& choice)
{
    const QString virtualBoard = virtualBoardPath();
    const QString library = choice.library.isEmpty() ? QString() : QFileInfo(choice.library).absoluteFilePath();
    QString text;
    // Three cases name the virtual board: its kind; a library that is the same file as the carried
    // board; or no library and no bridge while the carried board sits beside the program, where
    // the default load finds it.
    if (choice.kind == DriverKind::VirtualBoard ||
        (!library.isEmpty() && QFileInfo(library).canonicalFilePath() == QFileInfo(virtualBoard).canonicalFilePath()) ||
        (library.isEmpty() && choice.bridge.isEmpty() && !virtualBoard.isEmpty() &&
         QFileInfo(virtualBoard).absolutePath() == programDir()))
        text = QStringLiteral("carte virtuelle");
    else if (!library.isEmpty())
        text = library;
    else
        text = choice.bridge.isEmpty() ? QStringLiteral("ORBA2 du système") : QStringLiteral("ORBA2 de l'assistant");
    // The bridge is appended whichever text was chosen.
    if (!choice.bridge.isEmpty())
        text += QStringLiteral(" (pont : %1)").arg(choice.bridge);
    return text;
}

} // namespace board
