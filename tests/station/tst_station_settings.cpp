// The settings that earlier versions kept under a placeholder organisation
// are carried over once, without overwriting what the program's own file
// already holds.
#include "station/station_settings.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestStationSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void carriedOverOnce();
};

void TestStationSettings::carriedOverOnce() {
    QTemporaryDir folder;
    QSettings older(folder.filePath(u"old.ini"_s), QSettings::IniFormat);
    older.setValue(u"compteurs_du_banc/compteur1_adresse"_s, u"031328187235"_s);
    older.setValue(u"records/store"_s, u"postgresql://ancien/qualite"_s);
    const std::unique_ptr<QSettings> settings =
        station::OpenSettings(folder.filePath(u"new.ini"_s));
    settings->setValue(u"records/store"_s, u"postgresql://nouveau/qualite"_s);

    QVERIFY(station::CarryOverOldSettings(*settings, older));
    QCOMPARE(settings->value(u"compteurs_du_banc/compteur1_adresse"_s).toString(),
             u"031328187235"_s);
    QCOMPARE(settings->value(u"records/store"_s).toString(), u"postgresql://nouveau/qualite"_s);

    // A later change of the program's own is never undone by the old file.
    settings->remove(u"compteurs_du_banc/compteur1_adresse"_s);
    older.setValue(u"banc/son"_s, false);
    QVERIFY(!station::CarryOverOldSettings(*settings, older));
    QVERIFY(!settings->contains(u"compteurs_du_banc/compteur1_adresse"_s));
    QVERIFY(!settings->contains(u"banc/son"_s));
    // The old file is left as it was.
    QCOMPARE(older.value(u"records/store"_s).toString(), u"postgresql://ancien/qualite"_s);
}

QTEST_GUILESS_MAIN(TestStationSettings)
#include "tst_station_settings.moc"
