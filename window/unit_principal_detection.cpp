/*
 * Finds the USB interface and its serial port, shows the outcome in the window, and routes a meter
 * when its button is clicked. The click handlers run detection first, because RouteMeter takes the
 * same interfaceDescription_ that detection was given.
 */
#include "adapter/interface_detection.h"
#include "ui_unit_principal.h"
#include "unit_principal.h"

void TForm1::Panel1Enter() {
    // Whichever way it runs, and even when it fails, it has run.
    detectionDone_ = true;
    disconnect(focusWatch_);
    ui->Button_historique->setChecked(true);

    const adapter::DetectionOutcome outcome =
        adapter::DetectInterface(d2xx_, iotst_, interfaceNames_, interfaceDescription_);
    interfaceDetected_ = outcome.interfaceDetected;

    ui->Label_messages_interface->setText(QString::fromUtf8(
        interfaceDetected_ ? adapter::InterfaceDetectedText : adapter::InterfaceNotDetectedText));
    if (outcome.failureText.empty()) {
        // The field shows the port as read back from the line, so the two agree.
        readingSession_.Line().SetPort(QString::fromUtf8(outcome.portName));
        ui->Edit_port_com->setText(readingSession_.Line().Port());
        return;
    }
    ui->Label_messages->setText(QString::fromUtf8(outcome.failureText));
    ui->Label_messages->setVisible(true);
    // Button_connecterClick looks at this disabled state after detection and drops the click that
    // triggered it.
    ui->Button_connecter->setEnabled(false);
    ui->Edit_port_com->setText(QString::fromUtf8(adapter::NoPortNameText));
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
