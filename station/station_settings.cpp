/*
 * Opens the settings store that the program uses, an INI file or the platform's per-user store,
 * and merges an older store into it. The merge guards itself with a mark kept among the
 * destination's own keys. The application name must be set before either user store is opened,
 * since it forms part of the store's location.
 */
#include "station_settings.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace station {

namespace {

const QString CarriedOverKey = u"reglages/anciens_repris"_s;

} // namespace

std::unique_ptr<QSettings> OpenSettings(const QString& file) {
    if (!file.isEmpty())
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::UserScope,
                                       QString::fromLatin1(SettingsOrganisation),
                                       QCoreApplication::applicationName());
}

std::unique_ptr<QSettings> OpenOldUserSettings() {
    // The folder Qt chose when no organisation was named.
    return std::make_unique<QSettings>(QSettings::UserScope, u"Unknown Organization"_s,
                                       QCoreApplication::applicationName());
}

bool CarryOverOldSettings(QSettings& settings, QSettings& older) {
    if (settings.value(CarriedOverKey, false).toBool())
        return false;
    bool copied = false;
    for (const QString& key : older.allKeys()) {
        // A key already present keeps its value, even if the older store differs.
        if (!settings.contains(key)) {
            settings.setValue(key, older.value(key));
            copied = true;
        }
    }
    // Set even when nothing was copied, so a key removed later does not come back from the older
    // store.
    settings.setValue(CarriedOverKey, true);
    settings.sync();
    return copied;
}

} // namespace station
