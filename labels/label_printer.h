#pragma once

#include <string>

// Sends a PDF to a print queue through libcups. Plain C++.
namespace labels {

// The start of every text of a label that was not printed.
inline constexpr char NotPrintedPrefix[] = "Étiquette non imprimée : ";

// Sends the PDF as one job named title to the queue of the print server that
// libcups chooses (CUPS_SERVER, then client.conf, then the local server).
// Returns empty once the server holds the job, else the operator's text:
// "Étiquette non imprimée : imprimante « queue » : " and the cause, in French
// for an unreachable server or an unknown queue, the server's words otherwise.
// Safe in any thread: each call has its own connection, and libcups keeps its
// settings and last error per thread. A server that cannot be reached fails at
// once, one that takes the connection and does not answer within about 6 s;
// one that freezes in the middle of the job holds the call until it answers.
// Never asks for a password and never throws.
std::string SendToPrinter(const std::string& queue, const std::string& pdf,
                          const std::string& title);

} // namespace labels
