#pragma once

#include "adapter/ft_driver.h"
#include "station/station.h"
#include "tests/boxcheck/check_rig.h"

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

} // namespace stationrig
