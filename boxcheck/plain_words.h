#pragma once

#include "boxcheck/check_report.h"

#include <QString>

// What a bench panel shows in large print: a few words the operator reads
// from across the bench. The full technical texts stay in the steps, the
// details and the record.
namespace boxcheck {

// The adapter's text of a failure (a driver call's error text, possibly
// followed by the driver's advice, or a detection text) in the operator's
// words: "Boîtier introuvable : débranché ?", "Boîtier inaccessible",
// "Commutation des compteurs impossible", else "Erreur du boîtier".
QString PlainAdapterText(const QString& libraryText);

// Why a check did not pass, in a few words: "Puce : CBUS1 pas en E/S",
// "Compteur 2 : muet",
// "Compteur 1 : trames erronées (3 sur 10)", "Compteurs inversés"...; the
// report's reason as it stands when there are no plainer words for it;
// for a box that passed, "limite : " and the measurements that passed inside
// their marginal band, or nothing.
QString PlainReason(const CheckReport& report);

} // namespace boxcheck
