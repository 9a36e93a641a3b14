#include "app/command_line.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;
using Action = app::CommandLine::Action;

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QCoreApplication::setApplicationName(u"QUALVEN 2 Compteurs tests"_s); }

    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("simulate");
        QTest::addColumn<QString>("textPart");
        QTest::newRow("nothing") << QStringList{} << Action::Run << false << QString();
        QTest::newRow("simulate") << QStringList{u"--simulate"_s} << Action::Run << true
                                  << QString();
        QTest::newRow("help") << QStringList{u"--help"_s} << Action::ShowHelp << false
                              << u"--simulate"_s;
        QTest::newRow("short help")
            << QStringList{u"-h"_s} << Action::ShowHelp << false << u"--version"_s;
        QTest::newRow("version") << QStringList{u"--version"_s} << Action::ShowVersion << false
                                 << u"QUALVEN 2 Compteurs tests 1.21\n"_s;
        QTest::newRow("short version")
            << QStringList{u"-v"_s} << Action::ShowVersion << false << u"1.21"_s;
        QTest::newRow("unknown option")
            << QStringList{u"--bogus"_s} << Action::Reject << false << u"'bogus'"_s;
        QTest::newRow("stray argument")
            << QStringList{u"COM7"_s} << Action::Reject << false << u"'COM7'"_s;
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(bool, simulate);
        QFETCH(QString, textPart);
        const app::CommandLine result =
            app::ParseCommandLine(QStringList{u"qualven-tests"_s} + arguments);
        QCOMPARE(result.action, action);
        QCOMPARE(result.simulate, simulate);
        QVERIFY2(result.text.contains(textPart), qPrintable(result.text));
        if (action == Action::Reject) {
            QVERIFY(result.text.contains(u"--help"_s));
        }
    }

    void verify_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("files") << QStringList{u"--verify"_s, u"a.txt"_s, u"b.bin"_s}
                               << Action::Verify << QStringList{u"a.txt"_s, u"b.bin"_s};
        QTest::newRow("option after the files")
            << QStringList{u"a.txt"_s, u"--verify"_s} << Action::Verify << QStringList{u"a.txt"_s};
        QTest::newRow("no file") << QStringList{u"--verify"_s} << Action::Reject << QStringList{};
        QTest::newRow("help wins") << QStringList{u"--verify"_s, u"--help"_s, u"a.txt"_s}
                                   << Action::ShowHelp << QStringList{};
    }
    void verify() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QStringList, files);
        const app::CommandLine result =
            app::ParseCommandLine(QStringList{u"qualven-tests"_s} + arguments);
        QCOMPARE(result.action, action);
        QCOMPARE(result.files, files);
    }

    void versionIsTheAboutWindows() { QCOMPARE(app::ProgramVersion(), u"1.21"_s); }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
