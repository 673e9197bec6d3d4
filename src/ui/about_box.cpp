#include "about_box.h"

#include "ui_about_box.h"

#include "pictures.h"
#include "support/version_info.h"

#include <QScreen>

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui(new Ui::TAboutBox)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    ui->ProgramIcon->setPixmap(pictures::logo(ui->ProgramIcon->size()));
    connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

TAboutBox::~TAboutBox()
{
    delete ui;
}

void TAboutBox::FormCreate()
{
    ui->VersionDate->setText(QStringLiteral("Release date : ") + buildDate());
    ui->VersionInfo->setText(QStringLiteral("Release Version : ") + ProgramVersionInfo().ProductVersionText());
}

QString TAboutBox::buildDate()
{
    // The compiler pads single-digit days with a blank ("Jan  5 2024").
    return QString::fromLatin1(__DATE__).simplified();
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}
