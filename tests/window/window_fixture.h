#pragma once

#include "adapter/ft_driver.h"
#include "adapter/sim_driver.h"
#include "tests/serial/fake_serial_device.h"
#include "window/Unit_a_propos.h"
#include "window/unit_principal.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

namespace windowtest {

struct WindowOptions {
    // The serial line on a FakeSerialDevice (WindowFixture::device) instead
    // of the system's port.
    bool fakePort = false;
    // The automatic check's verdicts go to WindowFixture::verdicts instead
    // of a modal box.
    bool recordVerdicts = false;
    // Sets the window's other services before it is made.
    std::function<void(TForm1Services&)> moreServices = {};
};

struct CheckVerdict {
    QString text;
    bool passed = false;
};

// The real main window over the driver given, its logs and record in a
// temporary program folder, its error boxes recording their texts instead of
// showing: adapterErrors and applicationErrors each, errors both in order.
// The driver must outlive the fixture.
struct WindowFixture {
    explicit WindowFixture(adapter::FtDriver& driver, WindowOptions options = {}) {
        TForm1Services services;
        services.driver = &driver;
        services.adapterErrors = [this](const std::string& text) {
            adapterErrors.append(QString::fromStdString(text));
            errors.append(adapterErrors.constLast());
            windowShownAtAdapterError.append(form && form->isVisible());
        };
        services.applicationErrors = [this](const QString& text) {
            applicationErrors.append(text);
            errors.append(text);
        };
        if (options.fakePort) {
            services.serialDevice = [this] {
                auto owned = std::make_unique<FakeSerialDevice>();
                device = owned.get();
                return std::unique_ptr<serial::SerialDevice>(std::move(owned));
            };
        }
        if (options.recordVerdicts) {
            services.checkVerdicts = [this](const QString& text, bool passed) {
                verdicts.append({text, passed});
            };
        }
        services.logFolderParent = folder.path().toStdString();
        if (options.moreServices)
            options.moreServices(services);
        form = std::make_unique<TForm1>(std::move(services), about);
    }

    template <typename T = QWidget>
    T* Control(const QString& name) const {
        return form->findChild<T*>(name);
    }

    // Shows the window and waits until it is the active one.
    bool Activate() const {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }

    QString LogPath(const QString& name) const {
        return folder.filePath(QStringLiteral("enregistrements/") + name);
    }
    QByteArray Log(const QString& name) const {
        QFile file(LogPath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
    QStringList adapterErrors;
    QStringList applicationErrors;
    QStringList errors;
    // For each adapter error, whether the window was on screen when it came.
    QList<bool> windowShownAtAdapterError;
    QList<CheckVerdict> verdicts;
    // The fake port, once the line has made it.
    FakeSerialDevice* device = nullptr;
    TForm_a_propos about;
    std::unique_ptr<TForm1> form;
};

// The driver of a test's bench that owns it: as the bench's first base, it is
// made before the window and goes after it.
template <typename Driver>
struct OwnDriver {
    Driver driver;
};

// The real main window in a temporary program folder, a pseudo-terminal as
// the detected box's port (Box: the test's pseudo-terminal class), its error
// boxes recording their texts in errors.
template <typename Box>
struct PseudoTerminalWindow {
    QTemporaryDir programFolder;
    Box pty;
    adapter::SimDriver driver{
        {adapter::SimDevice{"Interface USB -> Compteur", pty.SlaveName().toStdString(), {}, {}}}};
    QStringList errors;
    TForm_a_propos about;
    TForm1 window{TForm1Services{&driver, [](const std::string&) {},
                                 [this](const QString& text) { errors.append(text); },
                                 programFolder.path().toStdString()},
                  about};

    template <typename Widget = QWidget>
    Widget* Control(const QString& name) {
        return window.findChild<Widget*>(name);
    }
};

} // namespace windowtest
