#include "commands/termination_signals.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <stdexcept>

// The signals are raised in this very process: what is tested is that each
// one comes back as a Qt signal in the event loop, and that the handlers
// found before are there again afterwards.
class TestTerminationSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deliveredInTheEventLoop_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("SIGINT") << SIGINT << 130;
        QTest::newRow("SIGTERM") << SIGTERM << 143;
        QTest::newRow("SIGHUP") << SIGHUP << 129;
    }
    void deliveredInTheEventLoop() {
        QFETCH(int, signalNumber);
        QFETCH(int, exitStatus);
        const commands::TerminationSignals signals;
        QSignalSpy received(&signals, &commands::TerminationSignals::Received);
        QCOMPARE(std::raise(signalNumber), 0);
        QVERIFY(received.wait(10000));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
        QCOMPARE(commands::ExitStatusAfterSignal(signalNumber), exitStatus);
    }

    // A non-interactive shell starts a background job with SIGINT ignored;
    // a stop asked by name must still be delivered.
    void caughtEvenWhenIgnoredBefore() {
        const auto before = std::signal(SIGINT, SIG_IGN);
        {
            const commands::TerminationSignals signals;
            QSignalSpy received(&signals, &commands::TerminationSignals::Received);
            QCOMPARE(std::raise(SIGINT), 0);
            QVERIFY(received.wait(10000));
            QCOMPARE(received.at(0).at(0).toInt(), SIGINT);
        }
        QVERIFY(std::signal(SIGINT, before) == SIG_IGN);
    }

    void severalAtOnceAllDelivered() {
        const commands::TerminationSignals signals;
        QSignalSpy received(&signals, &commands::TerminationSignals::Received);
        QCOMPARE(std::raise(SIGHUP), 0);
        QCOMPARE(std::raise(SIGTERM), 0);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 10000);
        QCOMPARE(received.at(0).at(0).toInt(), SIGHUP);
        QCOMPARE(received.at(1).at(0).toInt(), SIGTERM);
    }

    void previousHandlersRestored_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void previousHandlersRestored() {
        QFETCH(int, signalNumber);
        const auto before = std::signal(signalNumber, RecordSignal);
        { const commands::TerminationSignals signals; }
        QVERIFY(std::signal(signalNumber, before) == &RecordSignal);
    }

    void onePerProcess() {
        const commands::TerminationSignals first;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, commands::TerminationSignals{});
    }

private:
    static void RecordSignal(int /*signalNumber*/) {}
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_termination_signals.moc"
