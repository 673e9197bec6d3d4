// The about box: its texts, the program's version among them, and its key.

#include "ui/about_box.h"

#include "../common/program_version.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using testing_common::expectedProgramVersion;

class AboutBoxTest : public QObject {
    Q_OBJECT

private slots:
    void aboutBoxShowsNameBuildDateAndProgramVersion()
    {
        TAboutBox box;
        QCOMPARE(box.windowTitle(), QStringLiteral("About"));
        QCOMPARE(box.size(), QSize(234, 213));
        QCOMPARE(box.minimumSize(), box.maximumSize());
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("ProductName"))->text(),
                 QStringLiteral("Orbalink V2 Test Center"));
        const QString date = box.findChild<QLabel*>(QStringLiteral("VersionDate"))->text();
        QVERIFY2(QRegularExpression(QStringLiteral("^Release date : [A-Z][a-z]{2} [1-9][0-9]? [0-9]{4}$"))
                     .match(date)
                     .hasMatch(),
                 qPrintable(date));
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("VersionInfo"))->text(),
                 QStringLiteral("Release Version : ") + expectedProgramVersion());

        auto* ok = box.findChild<QPushButton*>(QStringLiteral("OKButton"));
        QVERIFY(ok->isDefault());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::keyClick(&box, Qt::Key_Return);
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
