/*
 * Checks the window that TForm_a_propos builds: its controls, its frame, how it closes and which
 * keys it answers. The test functions each build their own window, so they share nothing but the
 * fonts loaded once at the start. Controls are found by object name, with one data row for each.
 * Where a property would not prove what is drawn, the test renders the label and measures its
 * pixels with the helpers of ink.h.
 */
#include "ink.h"
#include "window/Unit_a_propos.h"
#include "window/application_fonts.h"

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAboutWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { window::LoadApplicationFonts(); }

    void initialState_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::newRow("Label1") << u"Label1"_s << QPoint(64, 72) << u"QUALVEN 2 compteurs"_s << 19
                                << true;
        QTest::newRow("Label2") << u"Label2"_s << QPoint(32, 32)
                                << u"Programme de test des boitiers :"_s << 19 << true;
        QTest::newRow("Label3") << u"Label3"_s << QPoint(128, 144) << u"Version 1.21"_s << 19
                                << true;
        QTest::newRow("Label4") << u"Label4"_s << QPoint(64, 96) << u"QUALVEN 1 compteur"_s << 19
                                << true;
        QTest::newRow("Button1") << u"Button1"_s << QPoint(96, 200) << u"Retour QUALVEN tests"_s
                                 << 11 << false;
    }
    void initialState() {
        QFETCH(QString, name);
        QFETCH(QPoint, place);
        QFETCH(QString, caption);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        const TForm_a_propos about;
        const auto* control = about.findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->pos(), place);
        const auto* label = qobject_cast<const QLabel*>(control);
        const auto* button = qobject_cast<const QPushButton*>(control);
        // One of the two casts is null in each row: the label rows take the first branch, Button1
        // the second.
        QCOMPARE(label ? label->text() : button->text(), caption);
        // Sizes at 96 dpi: 8 pt is 11 pixels, 14 pt is 19.
        QCOMPARE(qRound(control->font().pointSizeF() * 96 / 72), pixelSize);
        // QFontInfo describes the font that was matched, while QFont would give back the request.
        QCOMPARE(QFontInfo(control->font()).bold(), bold);
        if (label) {
            // A label fits its caption: nothing of it is cut off.
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(caption));
            // Bold as drawn: clearly heavier than the regular weight.
            auto* shown = about.findChild<QLabel*>(name);
            const qint64 boldInk = LabelInk(*shown);
            const qint64 regularInk = RegularTwinInk(*shown);
            // Whole-number form of "at least 1.25 times": a regular ink of 8000 asks for a bold
            // ink of 10000 or more.
            QVERIFY2(boldInk * 100 >= regularInk * 125,
                     qPrintable(u"bold %1, regular %2"_s.arg(boldInk).arg(regularInk)));
        } else {
            QCOMPARE(control->size(), QSize(169, 33));
        }
        // The window is not shown here, so isVisible() would be false. isVisibleTo() tells whether
        // the control would appear once the window does.
        QVERIFY(control->isVisibleTo(&about));
    }

    void windowProperties() {
        const TForm_a_propos about;
        QCOMPARE(about.windowTitle(), u"A propos"_s);
        QCOMPARE(about.pos(), QPoint(424, 217));
        // QFont::family() returns the family asked for, so this holds even where another face is
        // substituted.
        QCOMPARE(about.font().family(), u"MS Sans Serif"_s);
        QVERIFY(!about.windowIcon().isNull());
        QVERIFY(!about.isVisible());
        // A standard frame, not a dialog's: system menu, minimise, maximise.
        const Qt::WindowFlags flags = about.windowFlags();
        // Compares the whole window type. Qt::Dialog contains the Qt::Window bit, so a test of
        // that flag alone would let a dialog pass.
        QCOMPARE(about.windowType(), Qt::Window);
        for (const Qt::WindowType hint :
             {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
              Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint}) {
            QVERIFY(flags.testFlag(hint));
        }
    }

    // Both ways of closing hide the window; neither destroys it.
    void closing_data() {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("button") << true;
        QTest::newRow("title bar") << false;
    }
    void closing() {
        QFETCH(bool, byButton);
        TForm_a_propos about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        if (byButton) {
            QTest::mouseClick(about.findChild<QPushButton*>(u"Button1"_s), Qt::LeftButton);
        } else {
            QVERIFY(about.close());
        }
        // Reads the window after it closed, so closing must leave the object alive; it is on the
        // stack and is destroyed at the end of the test.
        QVERIFY(!about.isVisible());
    }

    void keys() {
        TForm_a_propos about;
        about.show();
        about.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        auto* button = about.findChild<QPushButton*>(u"Button1"_s);
        // The test sets no focus itself: the button must have it as soon as the window is active.
        QCOMPARE(QApplication::focusWidget(), button);

        // Escape would close a QDialog; this window must stay open.
        QTest::keyClick(&about, Qt::Key_Escape);
        QVERIFY(about.isVisible());

        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(!about.isVisible());

        // The same object is shown again, so a hidden window must also be reusable.
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::keyClick(button, Qt::Key_Return);
        QVERIFY(!about.isVisible());
    }
};

QTEST_MAIN(TestAboutWindow)
#include "tst_about_window.moc"
