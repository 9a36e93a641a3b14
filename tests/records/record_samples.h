#pragma once

#include "records/check_record.h"

// A check of a two-meter box as the bench records it.
inline records::CheckRecord SampleRecord() {
    records::CheckRecord record;
    record.id = "5f0c2a7e-3b1d-4c9a-8e2f-0a1b2c3d4e5f";
    record.date = "2026-03-09";
    record.time = "14:05:07";
    record.durationSeconds = 11.24;
    record.host = "banc-2";
    record.operatorName = "hélène";
    record.version = "1.21";
    record.launch = "fenêtre";
    record.options = "--meters 1,2 --mode auto --frames 3";
    record.model = "2 compteurs";
    record.interfaceDescription = "Interface USB 2 TIC";
    record.serialNumber = "00A907XK";
    record.port = "ttyUSB0";
    record.meter1 = {"Historique", "031328187235", 4, 1, "CONFORME", ""};
    record.meter2 = {"Standard", "021875123456", 3, 0, "CONFORME", ""};
    record.meterIdentity = "non vérifiée";
    record.verdict = "CONFORME";
    return record;
}
