#include "driver_choice_dialog.h"

#include "board/driver_binding.h"
#include "board/library_route.h"
#include "restart.h"
#include "support/message_service.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Wine's start and a library's own first connection may take a while.
constexpr int kTestTimeoutMs = 60000;

QString wineLoader()
{
    // Debian's wine64 package installs the loader out of PATH.
    if (QFileInfo(QStringLiteral("/usr/lib/wine/wine64")).isExecutable())
        return QStringLiteral("/usr/lib/wine/wine64");
    const QString found = QStandardPaths::findExecutable(QStringLiteral("wine64"));
    return found.isEmpty() ? QStringLiteral("wine64") : found;
}

QPushButton* browseButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Parcourir..."), parent);
    button->setObjectName(name);
    return button;
}

QWidget* row(QWidget* parent, QWidget* field, QWidget* button)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    if (button != nullptr)
        layout->addWidget(button);
    return holder;
}

} // namespace

TFormDriverChoice::TFormDriverChoice(QWidget* parent) : QDialog(parent), settingsPath_(board::driverSettingsPath())
{
    setObjectName(QStringLiteral("TFormDriverChoice"));
    setWindowTitle(QStringLiteral("Pilote de la carte"));
    auto* layout = new QVBoxLayout(this);

    labelInUse_ = new QLabel(this);
    labelInUse_->setObjectName(QStringLiteral("LabelInUse"));
    labelInUse_->setWordWrap(true);
    labelInUse_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(labelInUse_);

    auto* group = new QGroupBox(QStringLiteral("Pilote au prochain démarrage"), this);
    auto* form = new QFormLayout(group);
    radioDefault_ = new QRadioButton(QStringLiteral("ORBA2 à côté du programme, sinon celui du système"), group);
    radioDefault_->setObjectName(QStringLiteral("RadioDefault"));
    radioLibrary_ = new QRadioButton(QStringLiteral("Bibliothèque du pilote"), group);
    radioLibrary_->setObjectName(QStringLiteral("RadioLibrary"));
    radioBridge_ = new QRadioButton(QStringLiteral("Bibliothèque chargée par le pont"), group);
    radioBridge_->setObjectName(QStringLiteral("RadioBridge"));
    radioVirtual_ = new QRadioButton(QStringLiteral("Carte virtuelle"), group);
    radioVirtual_->setObjectName(QStringLiteral("RadioVirtual"));

    editLibrary_ = new QLineEdit(group);
    editLibrary_->setObjectName(QStringLiteral("EditLibrary"));
    auto* buttonLibrary = browseButton(QStringLiteral("ButtonLibrary"), group);
    labelRoute_ = new QLabel(group);
    labelRoute_->setObjectName(QStringLiteral("LabelRoute"));
    labelRoute_->setWordWrap(true);
    comboHelper_ = new QComboBox(group);
    comboHelper_->setObjectName(QStringLiteral("ComboHelper"));
    comboHelper_->addItems({QStringLiteral("Assistant de cette machine (orba2-bridge)"),
                            QStringLiteral("Assistant 32 bits sous qemu-i386 (orba2-bridge32)"),
                            QStringLiteral("Assistant Windows sous Wine (orba2-bridge.exe)")});
    editWindowsHelper_ = new QLineEdit(group);
    editWindowsHelper_->setObjectName(QStringLiteral("EditWindowsHelper"));
    auto* buttonWindowsHelper = browseButton(QStringLiteral("ButtonWindowsHelper"), group);
    editCommand_ = new QLineEdit(group);
    editCommand_->setObjectName(QStringLiteral("EditCommand"));
    editScenario_ = new QLineEdit(group);
    editScenario_->setObjectName(QStringLiteral("EditScenario"));
    editScenario_->setPlaceholderText(QStringLiteral("aucun : la carte par défaut"));
    auto* buttonScenario = browseButton(QStringLiteral("ButtonScenario"), group);

    form->addRow(radioDefault_);
    form->addRow(radioLibrary_);
    form->addRow(QStringLiteral("Bibliothèque :"), row(group, editLibrary_, buttonLibrary));
    form->addRow(QString(), labelRoute_);
    form->addRow(radioBridge_);
    form->addRow(QStringLiteral("Assistant :"), comboHelper_);
    form->addRow(QStringLiteral("Assistant Windows :"), row(group, editWindowsHelper_, buttonWindowsHelper));
    form->addRow(QStringLiteral("Commande :"), editCommand_);
    form->addRow(radioVirtual_);
    form->addRow(QStringLiteral("Scénario :"), row(group, editScenario_, buttonScenario));
    layout->addWidget(group);

    memoTest_ = new QPlainTextEdit(this);
    memoTest_->setObjectName(QStringLiteral("MemoTest"));
    memoTest_->setReadOnly(true);
    memoTest_->setMinimumHeight(120);
    layout->addWidget(memoTest_, 1);

    auto* buttons = new QHBoxLayout;
    buttonTest_ = new QPushButton(QStringLiteral("&Tester"), this);
    buttonTest_->setObjectName(QStringLiteral("ButtonTest"));
    auto* buttonSave = new QPushButton(QStringLiteral("&Enregistrer"), this);
    buttonSave->setObjectName(QStringLiteral("ButtonSave"));
    auto* buttonClose = new QPushButton(QStringLiteral("&Fermer"), this);
    buttonClose->setObjectName(QStringLiteral("ButtonClose"));
    buttons->addWidget(buttonTest_);
    buttons->addStretch(1);
    buttons->addWidget(buttonSave);
    buttons->addWidget(buttonClose);
    layout->addLayout(buttons);

    for (QRadioButton* radio : {radioDefault_, radioLibrary_, radioBridge_, radioVirtual_})
        connect(radio, &QRadioButton::toggled, this, &TFormDriverChoice::updateControls);
    connect(comboHelper_, &QComboBox::currentIndexChanged, this, &TFormDriverChoice::showCommand);
    connect(editWindowsHelper_, &QLineEdit::textChanged, this, &TFormDriverChoice::showCommand);
    connect(editLibrary_, &QLineEdit::textChanged, this, &TFormDriverChoice::showRoute);
    connect(buttonLibrary, &QPushButton::clicked, this, &TFormDriverChoice::ButtonLibraryClick);
    connect(buttonWindowsHelper, &QPushButton::clicked, this, &TFormDriverChoice::ButtonWindowsHelperClick);
    connect(buttonScenario, &QPushButton::clicked, this, &TFormDriverChoice::ButtonScenarioClick);
    connect(buttonTest_, &QPushButton::clicked, this, &TFormDriverChoice::ButtonTestClick);
    connect(buttonSave, &QPushButton::clicked, this, &TFormDriverChoice::ButtonSaveClick);
    connect(buttonClose, &QPushButton::clicked, this, &QDialog::close);

    loadSettings();
}

TFormDriverChoice::~TFormDriverChoice()
{
    if (test_ != nullptr) {
        test_->disconnect(this);
        test_->kill();
        test_->waitForFinished(1000);
    }
}

void TFormDriverChoice::setSettingsPath(const QString& path)
{
    settingsPath_ = path;
    loadSettings();
}

void TFormDriverChoice::loadSettings()
{
    const board::DriverChoice inUse = board::driverChoice();
    const bool nothingChosen = !board::isDriverLibraryLoaded() && inUse.origin == board::DriverOrigin::Default;
    static const char* const kOrigins[] = {"la ligne de commande", "les variables d'environnement",
                                           "le fichier de réglages", "le choix par défaut"};
    const QString origin = QString::fromUtf8(kOrigins[static_cast<int>(inUse.origin)]);
    QString state;
    if (nothingChosen)
        state = QStringLiteral("Aucun pilote n'est encore choisi : choisissez la bibliothèque de la carte, ou la "
                               "carte virtuelle pour essayer le programme.");
    else if (!board::isDriverLibraryLoaded())
        state = QStringLiteral("Aucun pilote en service : %1, d'après %2, n'a pas pu être chargé.")
                    .arg(board::driverDescription(inUse), origin);
    else if (!board::routedHelper().isEmpty())
        state = QStringLiteral("Pilote en service : %1, d'après %2, chargé par l'%3 (%4).")
                    .arg(board::driverDescription(inUse), origin, board::routedHelper(), board::routedHelperCommand());
    else
        state = QStringLiteral("Pilote en service : %1, d'après %2.").arg(board::driverDescription(inUse), origin);
    labelInUse_->setText(state + QStringLiteral("\nRéglages : %1").arg(settingsPath_));

    board::SettingsProblem problem;
    const board::DriverChoice saved = board::readDriverSettings(settingsPath_, problem);
    editLibrary_->setText(saved.kind == board::DriverKind::VirtualBoard ? QString() : saved.library);
    editScenario_->setText(saved.scenario);
    comboHelper_->setCurrentIndex(NativeHelper);
    if (saved.bridge.contains(QLatin1String("orba2-bridge32")))
        comboHelper_->setCurrentIndex(Helper32);
    else if (saved.bridge.contains(QLatin1String(".exe"))) {
        comboHelper_->setCurrentIndex(WindowsHelper);
        const QStringList words = QProcess::splitCommand(saved.bridge);
        editWindowsHelper_->setText(words.value(words.size() - 1));
    }
    switch (saved.kind) {
    case board::DriverKind::Default:
        // A first start: the virtual board is there to try the program.
        if (nothingChosen && !board::virtualBoardPath().isEmpty())
            radioVirtual_->setChecked(true);
        else
            radioDefault_->setChecked(true);
        break;
    case board::DriverKind::Library:
        radioLibrary_->setChecked(true);
        break;
    case board::DriverKind::Bridge:
        radioBridge_->setChecked(true);
        break;
    case board::DriverKind::VirtualBoard:
        radioVirtual_->setChecked(true);
        break;
    }
    showCommand();
    if (!saved.bridge.isEmpty())
        editCommand_->setText(saved.bridge);
    updateControls();
}

void TFormDriverChoice::updateControls()
{
    // Each field with its "Parcourir..." button.
    editLibrary_->parentWidget()->setEnabled(radioLibrary_->isChecked() || radioBridge_->isChecked());
    comboHelper_->setEnabled(radioBridge_->isChecked());
    editWindowsHelper_->parentWidget()->setEnabled(radioBridge_->isChecked() &&
                                                   comboHelper_->currentIndex() == WindowsHelper);
    editCommand_->setEnabled(radioBridge_->isChecked());
    editScenario_->parentWidget()->setEnabled(radioVirtual_->isChecked());
    showRoute();
}

QString TFormDriverChoice::helperCommand() const
{
    switch (comboHelper_->currentIndex()) {
    case Helper32: {
        const QString helper = board::bridgeHelperPath(QStringLiteral("orba2-bridge32"));
        return QStringLiteral("qemu-i386 ") +
               board::commandWord(helper.isEmpty() ? QStringLiteral("orba2-bridge32") : helper);
    }
    case WindowsHelper:
        return board::commandWord(wineLoader()) + QLatin1Char(' ') +
               board::commandWord(editWindowsHelper_->text().trimmed());
    default: {
        const QString helper = board::bridgeHelperPath(QStringLiteral("orba2-bridge"));
        return board::commandWord(helper.isEmpty() ? QStringLiteral("orba2-bridge") : helper);
    }
    }
}

void TFormDriverChoice::showRoute()
{
    const QString library = editLibrary_->text().trimmed();
    if (!radioLibrary_->isChecked() || library.isEmpty() || !QFileInfo(library).isFile()) {
        labelRoute_->clear();
        return;
    }
    const board::LibraryRoute route = board::routeLibrary(library);
    if (route.blocked())
        labelRoute_->setText(route.missing);
    else if (route.routed())
        labelRoute_->setText(QStringLiteral("Chargée par l'%1 : %2").arg(route.helper, route.bridge));
    else if (route.format == board::LibraryFormat::ThisMachine)
        labelRoute_->setText(QStringLiteral("Chargée dans le programme."));
    else
        labelRoute_->setText(QStringLiteral("Ce fichier n'est pas une bibliothèque que ce programme sait charger."));
}

void TFormDriverChoice::showCommand()
{
    editCommand_->setText(helperCommand());
    updateControls();
}

board::DriverChoice TFormDriverChoice::choice() const
{
    board::DriverChoice chosen;
    chosen.origin = board::DriverOrigin::Settings;
    if (radioLibrary_->isChecked()) {
        chosen.kind = board::DriverKind::Library;
        chosen.library = editLibrary_->text().trimmed();
    } else if (radioBridge_->isChecked()) {
        chosen.kind = board::DriverKind::Bridge;
        chosen.library = editLibrary_->text().trimmed();
        chosen.bridge = editCommand_->text().trimmed();
    } else if (radioVirtual_->isChecked()) {
        chosen.kind = board::DriverKind::VirtualBoard;
        chosen.library = board::virtualBoardPath();
        chosen.scenario = editScenario_->text().trimmed();
    }
    return chosen;
}

QString TFormDriverChoice::browse(const QString& current, const QString& filter)
{
    return QFileDialog::getOpenFileName(this, QStringLiteral("Choisir un fichier"),
                                        current.isEmpty() ? QString() : QFileInfo(current).absolutePath(), filter);
}

void TFormDriverChoice::ButtonLibraryClick()
{
    const QString file =
        browse(editLibrary_->text(), QStringLiteral("Bibliothèques (*.so *.so.* *.dll *.DLL);;Tous (*)"));
    if (!file.isEmpty())
        editLibrary_->setText(file);
}

void TFormDriverChoice::ButtonWindowsHelperClick()
{
    const QString file = browse(editWindowsHelper_->text(), QStringLiteral("Programmes Windows (*.exe);;Tous (*)"));
    if (!file.isEmpty())
        editWindowsHelper_->setText(file);
}

void TFormDriverChoice::ButtonScenarioClick()
{
    const QString file = browse(editScenario_->text(), QStringLiteral("Scénarios (*.ini);;Tous (*)"));
    if (!file.isEmpty())
        editScenario_->setText(file);
}

void TFormDriverChoice::ButtonTestClick()
{
    if (test_ != nullptr)
        return;
    const board::DriverChoice chosen = choice();
    QStringList arguments{QStringLiteral("--board-info")};
    if (!chosen.library.isEmpty())
        arguments << QStringLiteral("--driver-library") << chosen.library;
    if (!chosen.bridge.isEmpty())
        arguments << QStringLiteral("--driver-bridge") << chosen.bridge;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("ORBA2_LIBRARY"));
    environment.remove(QStringLiteral("ORBA2_BRIDGE"));
    // The choice alone: the test never reads the saved settings.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/nonexistent"));
    if (!chosen.scenario.isEmpty())
        environment.insert(QStringLiteral("ORBA2_SIM_CONFIG"), chosen.scenario);

    test_ = new QProcess(this);
    test_->setProcessEnvironment(environment);
    test_->setProgram(QCoreApplication::applicationFilePath());
    test_->setArguments(arguments);
    memoTest_->setPlainText(QStringLiteral("Test en cours : %1 %2\n")
                                .arg(QFileInfo(test_->program()).fileName(), arguments.join(QLatin1Char(' '))));
    buttonTest_->setEnabled(false);
    connect(test_, &QProcess::finished, this, &TFormDriverChoice::testEnded);
    connect(test_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            testEnded();
    });
    QTimer::singleShot(kTestTimeoutMs, test_, [process = test_] { process->kill(); });
    test_->start();
}

void TFormDriverChoice::testEnded()
{
    QProcess* process = test_;
    if (process == nullptr)
        return;
    test_ = nullptr;
    const QString out = QString::fromLocal8Bit(process->readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process->readAllStandardError());
    QString text = memoTest_->toPlainText();
    if (process->error() == QProcess::FailedToStart)
        text += QStringLiteral("Le test n'a pas pu démarrer : %1\n").arg(process->errorString());
    else if (process->exitStatus() != QProcess::NormalExit)
        text += QStringLiteral("Le test n'a pas abouti (arrêté après %1 s).\n").arg(kTestTimeoutMs / 1000);
    else if (process->exitCode() == 0)
        text += QStringLiteral("Carte trouvée :\n") + out;
    else
        text += QStringLiteral("Échec (code %1) :\n").arg(process->exitCode()) + out + err;
    memoTest_->setPlainText(text);
    buttonTest_->setEnabled(true);
    process->deleteLater();
    emit testFinished();
}

void TFormDriverChoice::ButtonSaveClick()
{
    const board::DriverChoice chosen = choice();
    QString refusal;
    if (chosen.kind == board::DriverKind::Library && !QFileInfo(chosen.library).isFile())
        refusal = QStringLiteral("La bibliothèque « %1 » n'existe pas.").arg(chosen.library);
    else if (chosen.kind == board::DriverKind::Bridge && chosen.bridge.isEmpty())
        refusal = QStringLiteral("La commande de l'assistant est vide.");
    else if (chosen.kind == board::DriverKind::Bridge && !chosen.library.isEmpty() &&
             !QFileInfo(chosen.library).isFile())
        refusal = QStringLiteral("La bibliothèque « %1 » n'existe pas.").arg(chosen.library);
    else if (chosen.kind == board::DriverKind::VirtualBoard && chosen.library.isEmpty())
        refusal = QStringLiteral("Ce programme n'a pas de carte virtuelle.");
    else if (chosen.kind == board::DriverKind::VirtualBoard && !chosen.scenario.isEmpty() &&
             !QFileInfo(chosen.scenario).isFile())
        refusal = QStringLiteral("Le scénario « %1 » n'existe pas.").arg(chosen.scenario);
    if (refusal.isEmpty())
        board::writeDriverSettings(settingsPath_, chosen, refusal); // says why when it fails
    if (!refusal.isEmpty()) {
        support::showMessage(refusal, QStringLiteral("Erreur"), support::MessageButtons::Ok,
                             support::MessageIcon::Error);
        return;
    }
    loadSettings();
    const support::MessageAnswer answer = support::showMessage(
        QStringLiteral("Le pilote choisi sera utilisé au prochain démarrage du programme.\n"
                       "Redémarrer maintenant ? La session en cours se termine (la carte est arrêtée et déconnectée)."),
        QStringLiteral("Confirmation"), support::MessageButtons::YesNo, support::MessageIcon::Question);
    if (answer == support::MessageAnswer::Yes)
        ui::requestRestart();
}
