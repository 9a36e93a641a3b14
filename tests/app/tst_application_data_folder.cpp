#include "app/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The application data folder follows XDG_DATA_HOME only when it is an
// absolute path: a relative one would scatter logs and records wherever the
// program is started.
class TestApplicationDataFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QCoreApplication::setApplicationName(u"QUALVEN 2 Compteurs tests"_s); }

    void followsOnlyAnAbsoluteDataHome_data() {
        QTest::addColumn<QByteArray>("dataHome"); // null: not set
        QTest::addColumn<QString>("expectedHome");
        const QString standard = QDir::homePath() + u"/.local/share"_s;
        QTest::newRow("not set") << QByteArray() << standard;
        QTest::newRow("absolute") << "/tmp/data-home"_ba << u"/tmp/data-home"_s;
        QTest::newRow("relative") << "rel"_ba << standard;
        QTest::newRow("dot relative") << "./rel/data"_ba << standard;
        QTest::newRow("parent relative") << "../data"_ba << standard;
    }
    void followsOnlyAnAbsoluteDataHome() {
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, expectedHome);
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        if (dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome);
        const std::filesystem::path folder = app::ApplicationDataFolder();
        qputenv("XDG_DATA_HOME", saved);
        if (saved.isNull())
            qunsetenv("XDG_DATA_HOME");

        QVERIFY2(folder.is_absolute(), folder.c_str());
        QCOMPARE(QString::fromStdString(folder.string()),
                 expectedHome + u"/QUALVEN 2 Compteurs tests"_s);
    }

    // Without a home, an absolute XDG_DATA_HOME still names the folder;
    // otherwise there is none, never one under the root.
    void noHome_data() {
        QTest::addColumn<QByteArray>("dataHome"); // null: not set
        QTest::addColumn<QString>("expected");    // empty: no folder
        QTest::newRow("no data home") << QByteArray() << QString();
        QTest::newRow("relative data home") << "rel"_ba << QString();
        QTest::newRow("absolute data home")
            << "/tmp/data-home"_ba << u"/tmp/data-home/QUALVEN 2 Compteurs tests"_s;
    }
    void noHome() {
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, expected);
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
        qunsetenv("HOME");
        if (dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome);
        const std::filesystem::path folder = app::ApplicationDataFolder();
        qputenv("HOME", savedHome);
        qputenv("XDG_DATA_HOME", savedDataHome);
        if (savedDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");

        QCOMPARE(QString::fromStdString(folder.string()), expected);
    }
};

QTEST_GUILESS_MAIN(TestApplicationDataFolder)
#include "tst_application_data_folder.moc"
