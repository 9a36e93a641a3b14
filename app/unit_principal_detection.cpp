/*
 * Detects the interface, shows the outcome in the window and routes the meter the operator picks.
 * Each meter button calls DetectInterfaceOnce before RouteMeter, so that a first click does not
 * route ahead of detection.
 */
#include "adapter/interface_detection.h"
#include "ui_unit_principal.h"
#include "unit_principal.h"

namespace {

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace

void TForm1::Panel1Enter() {
    // Whichever way it runs, and even when it fails, it has run.
    detectionDone_ = true;
    // Harmless on a later run: disconnecting a connection that has already ended does nothing.
    disconnect(focusWatch_);
    ui->Button_historique->setChecked(true);

    const adapter::DetectionOutcome outcome =
        adapter::DetectInterface(d2xx_, iotst_, interfaceNames_, interfaceDescription_);
    interfaceDetected_ = outcome.interfaceDetected;

    // Chosen apart from failureText, so an interface can be reported as detected while the failure
    // branch below still runs.
    ui->Label_messages_interface->setText(Text(
        interfaceDetected_ ? adapter::InterfaceDetectedText : adapter::InterfaceNotDetectedText));
    if (outcome.failureText.empty()) {
        comPort1_.SetPort(Text(outcome.portName));
        ui->Edit_port_com->setText(comPort1_.Port());
        return;
    }
    ui->Label_messages->setText(Text(outcome.failureText));
    ui->Label_messages->setVisible(true);
    // comPort1_ is not given a port on this path, so connecting is disabled.
    ui->Button_connecter->setEnabled(false);
    ui->Edit_port_com->setText(Text(adapter::NoPortNameText));
}

void TForm1::Buttoncpt1onClick() {
    DetectInterfaceOnce();
    iotst_.RouteMeter(1, interfaceDescription_);
}

void TForm1::Buttoncpt2onClick() {
    DetectInterfaceOnce();
    iotst_.RouteMeter(2, interfaceDescription_);
}

void TForm1::RadioButton1Click() {
    DetectInterfaceOnce();
    iotst_.RouteMeter(0, interfaceDescription_);
}
