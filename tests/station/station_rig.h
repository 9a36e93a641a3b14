#pragma once

#include "adapter/ft_driver.h"
#include "station/station.h"
#include "tests/boxcheck/check_rig.h"

#include <QFile>
#include <QTemporaryDir>

namespace stationrig {

// A station on the test's driver with the check's short limits, its record
// and settings in folder, which must outlive it.
inline station::StationSetup FastStation(adapter::FtDriver& driver, const QTemporaryDir& folder) {
    station::StationSetup setup;
    setup.driver = &driver;
    setup.programFolder = folder.path().toStdString();
    setup.checkOptions.limits = checkrig::FastLimits();
    setup.settingsFile = folder.filePath(QStringLiteral("settings.ini"));
    return setup;
}

// The check's short limits as a station profile file, for the stations that
// the start-up makes from a command line (--profil): written once per test
// program.
inline QString FastProfileFile() {
    static const QTemporaryDir folder;
    QString file = folder.filePath(QStringLiteral("rapide.toml"));
    if (QFile::exists(file))
        return file;
    const boxcheck::CheckLimits limits = checkrig::FastLimits();
    const QString text = QStringLiteral("[lecture.historique]\n"
                                        "demarrage_ms = %1\n"
                                        "trame_ms = %2\n"
                                        "[lecture.standard]\n"
                                        "demarrage_ms = %3\n"
                                        "trame_ms = %4\n"
                                        "[compteur.premier_octet_ms]\n"
                                        "max = %5\n"
                                        "[silence]\n"
                                        "duree_ms = %6\n")
                             .arg(limits.historiqueStart.count())
                             .arg(limits.historiqueFrame.count())
                             .arg(limits.standardStart.count())
                             .arg(limits.standardFrame.count())
                             .arg(limits.firstByte.count())
                             .arg(limits.silence.count());
    QFile output(file);
    if (!output.open(QIODevice::WriteOnly) || output.write(text.toUtf8()) < 0)
        qFatal("cannot write the fast profile %s", qPrintable(file));
    return file;
}

} // namespace stationrig
