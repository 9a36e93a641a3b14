/*
 * Checks how errors reach the user: the text with its closing full stop, the two modal boxes, the
 * guard that turns exceptions into messages, and the wrapper that keeps a second box from opening
 * over the first. The guard and the wrapper are given lambdas that collect texts in place of a
 * box. The real boxes block their caller, so a timer set beforehand reads and closes them from
 * inside their own event loop.
 */
#include "window/error_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

class TestErrorBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows fit one rule: a full stop is added when the last UTF-16 unit sorts after '.'
    // (0x2E). So ')' (0x29), '-' (0x2D) and the space (0x20) get none, while '/' (0x2F) and ':'
    // (0x3A) do.
    void fullStopRule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << u"Unable to open com port"_s << u"Unable to open com port."_s;
        QTest::newRow("digit") << u"COM7"_s << u"COM7."_s;
        QTest::newRow("colon sorts after dot") << u"Erreur :"_s << u"Erreur :."_s;
        QTest::newRow("slash sorts after dot") << u"a/b/"_s << u"a/b/."_s;
        QTest::newRow("full stop") << u"Done."_s << u"Done."_s;
        QTest::newRow("exclamation") << u"Pas d'interface !"_s << u"Pas d'interface !"_s;
        QTest::newRow("closing parenthesis") << u"failed (5)"_s << u"failed (5)"_s;
        QTest::newRow("hyphen") << u"a -"_s << u"a -"_s;
        QTest::newRow("trailing space") << u"failed "_s << u"failed "_s;
        QTest::newRow("trailing newline") << u"failed\n"_s << u"failed\n"_s;
        QTest::newRow("accented letter") << u"fichier protégé"_s << u"fichier protégé."_s;
        // This character takes two UTF-16 units. The last is a low surrogate, which sorts after
        // '.', and the full stop must follow the whole pair.
        QTest::newRow("astral character") << u"fin 😀"_s << u"fin 😀."_s;
        // There is no last character to look at, and the text stays empty: no lone full stop.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("lone letter") << u"x"_s << u"x."_s;
    }
    void fullStopRule() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(window::ApplicationErrorText(message), shown);
    }

    // The real modal boxes, read while they are open. Text that looks like
    // markup is shown as it stands.
    void realBoxes_data() {
        QTest::addColumn<bool>("adapterBox");
        QTest::addColumn<QString>("caption");
        QTest::newRow("application") << false << u"QUALVEN 2 Compteurs tests"_s;
        QTest::newRow("adapter") << true << u"Error"_s;
    }
    void realBoxes() {
        QFETCH(bool, adapterBox);
        QFETCH(QString, caption);
        // Ends with a full stop, so the full stop rule leaves it as it is and both boxes can be
        // compared with the same text. The tag and the entity would change on screen if the label
        // took them as rich text.
        const QString text = u"COM Port Error: Unable to open com port on <b>x</b>&lt;."_s;
        // The defaults differ from the values expected below, so the comparisons fail if the timer
        // finds no message box.
        struct Seen {
            QString caption;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            QStringList buttons;
            Qt::TextFormat format = Qt::AutoText;
            QString text;
        } seen;
        // Must be set before the box opens: the call that shows it returns after the box is
        // closed, and the timer fires in the event loop that runs meanwhile.
        QTimer::singleShot(0, [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            seen.caption = box->windowTitle();
            seen.icon = box->icon();
            for (const QAbstractButton* button : box->buttons()) {
                // A style may mark a shortcut letter with '&', as in "&OK"; without it the caption
                // compares equal on any platform.
                seen.buttons.append(button->text().remove(u'&'));
            }
            // The object name QMessageBox gives to the label that holds its main text.
            const auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s);
            seen.format = label != nullptr ? label->textFormat() : Qt::AutoText;
            seen.text = label != nullptr ? label->text() : QString();
            // Ends the box's event loop, so that the call below returns and the comparisons can
            // run.
            box->accept();
        });
        if (adapterBox) {
            window::ShowAdapterErrorBox(nullptr, text);
        } else {
            window::ShowApplicationErrorBox(nullptr, text);
        }
        QCOMPARE(seen.caption, caption);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QStringList{u"OK"_s});
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.text, text);
    }

    void runGuarded_data() {
        QTest::addColumn<int>("thrown");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("no exception") << 0 << QStringList();
        QTest::newRow("standard exception") << 1 << QStringList{u"Disque plein."_s};
        QTest::newRow("UTF-8 text") << 2 << QStringList{u"Accès refusé."_s};
        QTest::newRow("not a standard exception") << 3 << QStringList{u"Erreur inattendue."_s};
    }
    void runGuarded() {
        QFETCH(int, thrown);
        QFETCH(QStringList, shown);
        QStringList texts;
        bool ranToEnd = false;
        window::RunGuarded([&texts](const QString& text) { texts.append(text); },
                           [&] {
                               // The messages thrown have no full stop and the texts expected do,
                               // so the guard must also complete the text it presents.
                               switch (thrown) {
                               case 1:
                                   throw std::runtime_error("Disque plein");
                               case 2:
                                   // what() gives plain bytes; the accents survive if these are
                                   // decoded as UTF-8.
                                   throw std::runtime_error("Accès refusé");
                               case 3:
                                   // An int has no what() to read, so a fixed text is expected in
                                   // its place.
                                   throw 42;
                               default:
                                   ranToEnd = true;
                               }
                           });
        QCOMPARE(texts, shown);
        // The action reaches its end exactly when no error is shown, and the exceptions thrown
        // must not leave RunGuarded, or the test would not get here.
        QCOMPARE(ranToEnd, shown.isEmpty());
    }

    void oneBoxAtATime_data() {
        QTest::addColumn<int>("meanwhile");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("none while open") << 0 << QStringList{u"first."_s};
        QTest::newRow("one while open")
            << 1 << QStringList{u"first."_s, window::ErrorsMeanwhileText(1, u"later 1."_s)};
        // A thousand failures give two boxes, not 1001: the first, then one that holds the count
        // and the last message.
        QTest::newRow("a thousand while open")
            << 1000
            << QStringList{u"first."_s, window::ErrorsMeanwhileText(1000, u"later 1000."_s)};
    }
    // The presenter stands for a modal box: failures reported from inside it
    // are what its nested loop would run.
    void oneBoxAtATime() {
        QFETCH(int, meanwhile);
        QFETCH(QStringList, shown);
        QStringList texts;
        int depth = 0;
        int deepest = 0;
        // Declared before it is assigned because the lambda calls it through a reference, to
        // report failures while its own box is open.
        window::ErrorBoxPresenter boxes;
        boxes = window::OneBoxAtATime([&](const QString& text) {
            // Counts presenters running inside one another. A report that opened its box at once
            // would raise depth to 2, and deepest would keep that value after the return.
            deepest = std::max(deepest, ++depth);
            texts.append(text);
            // Reports failures from the first box alone; doing so from the summary box too would
            // give it failures of its own to follow up.
            if (texts.size() == 1) {
                for (int i = 1; i <= meanwhile; ++i) {
                    boxes(u"later %1."_s.arg(i));
                }
            }
            --depth;
        });
        boxes(u"first."_s);
        QCOMPARE(texts, shown);
        QCOMPARE(deepest, 1);

        // The next failure after the boxes were closed opens a box again.
        boxes(u"next."_s);
        // Checks that the wrapper is ready again: a state left at "box open" would hold this text
        // back.
        QCOMPARE(texts.back(), u"next."_s);
    }

    // Pins the wording itself, since oneBoxAtATime builds its expected texts with the same
    // function.
    void errorsMeanwhileText_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        // The braces give the value the column's type; a plain 1 is an int, which Qt Test does not
        // accept in a qint64 column.
        QTest::newRow("one") << qint64{1}
                             << u"Une autre erreur est survenue pendant que le message précédent "
                                "était affiché :\n\nDisque plein."_s;
        QTest::newRow("several")
            << qint64{37}
            << u"37 autres erreurs sont survenues pendant que le message précédent était "
               "affiché ; la dernière :\n\nDisque plein."_s;
    }
    void errorsMeanwhileText() {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(window::ErrorsMeanwhileText(count, u"Disque plein."_s), text);
    }
};

QTEST_MAIN(TestErrorBox)
#include "tst_error_box.moc"
