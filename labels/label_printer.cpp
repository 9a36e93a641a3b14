#include "labels/label_printer.h"

#include <cups/cups.h>
#include <memory>

namespace labels {

namespace {

constexpr int ConnectTimeoutMs = 5000; // a network server that does not take the connection
constexpr int AnswerTimeoutMs = 5000;  // a server that takes it and does not answer

const char* const Unreachable = "serveur d'impression injoignable";
const char* const UnknownQueue = "imprimante inconnue";

std::string NotPrinted(const std::string& queue, const std::string& cause) {
    return std::string(NotPrintedPrefix) + "imprimante « " + queue + " » : " + cause;
}

// CUPS refuses such a name for a queue, so no queue can bear it; it is never
// put into a request.
bool CanNameQueue(const std::string& queue) {
    if (queue.empty() || queue.size() > 127) {
        return false;
    }
    for (const unsigned char c : queue) {
        if (c <= ' ' || c == 0x7F || c == '/' || c == '\\' || c == '?' || c == '#' || c == '\'' ||
            c == '"') {
            return false;
        }
    }
    return true;
}

std::string CauseOfLastError() {
    switch (cupsLastError()) {
    case IPP_STATUS_ERROR_NOT_FOUND:
        return UnknownQueue;
    // libcups' word for a lost connection; or a request was answered but the
    // document's bytes could not follow it.
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_OK:
    case IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED:
    case IPP_STATUS_OK_CONFLICTING:
        return Unreachable;
    default:
        break;
    }
    const char* words = cupsLastErrorString();
    return words != nullptr && *words != '\0' ? words : ippErrorString(cupsLastError());
}

// libcups' own callback reads a password from the terminal: here, no password.
const char* NoPassword(const char* /*prompt*/, http_t* /*http*/, const char* /*method*/,
                       const char* /*resource*/, void* /*data*/) {
    return nullptr;
}

// Whether the server knows the queue: empty when it does, else the cause.
// The answer is awaited AnswerTimeoutMs at most: libcups' own requests (those
// of cupsCreateJob among them) send the request again without end to a server
// that takes the connection and never answers, a frozen one. It also tells an
// unknown queue from a lost server, which cupsCreateJob does not (it says
// "internal error" for both).
std::string QueueCause(http_t* http, const std::string& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.c_str());
    const std::unique_ptr<ipp_t, decltype(&ippDelete)> request(
        ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES), &ippDelete);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state");
    const http_status_t sent = cupsSendRequest(http, request.get(), "/", ippLength(request.get()));
    if (sent != HTTP_STATUS_CONTINUE && sent != HTTP_STATUS_OK) {
        return Unreachable;
    }
    if (httpWait(http, AnswerTimeoutMs) == 0) {
        return Unreachable;
    }
    const std::unique_ptr<ipp_t, decltype(&ippDelete)> response(cupsGetResponse(http, "/"),
                                                                &ippDelete);
    if (!response) {
        return httpGetStatus(http) == HTTP_STATUS_ERROR ? Unreachable
                                                        : httpStatus(httpGetStatus(http));
    }
    return cupsLastError() <= IPP_STATUS_OK_CONFLICTING ? "" : CauseOfLastError();
}

} // namespace

std::string SendToPrinter(const std::string& queue, const std::string& pdf,
                          const std::string& title) {
    if (!CanNameQueue(queue)) {
        return NotPrinted(queue, UnknownQueue);
    }
    cupsSetPasswordCB2(NoPassword, nullptr);
    const std::unique_ptr<http_t, decltype(&httpClose)> http(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                     ConnectTimeoutMs, nullptr),
        &httpClose);
    if (!http) {
        return NotPrinted(queue, Unreachable);
    }
    if (const std::string cause = QueueCause(http.get(), queue); !cause.empty()) {
        return NotPrinted(queue, cause);
    }

    const int job = cupsCreateJob(http.get(), queue.c_str(), title.c_str(), 0, nullptr);
    if (job == 0) {
        return NotPrinted(queue, CauseOfLastError());
    }
    if (cupsStartDocument(http.get(), queue.c_str(), job, title.c_str(), CUPS_FORMAT_PDF, 1) !=
            HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(http.get(), pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE) {
        const std::string cause = CauseOfLastError();
        cupsFinishDocument(http.get(), queue.c_str());
        // A job without its document would wait on the server for ever.
        cupsCancelJob2(http.get(), queue.c_str(), job, 0);
        return NotPrinted(queue, cause);
    }
    if (cupsFinishDocument(http.get(), queue.c_str()) > IPP_STATUS_OK_CONFLICTING) {
        const std::string cause = CauseOfLastError();
        cupsCancelJob2(http.get(), queue.c_str(), job, 0);
        return NotPrinted(queue, cause);
    }
    return {};
}

} // namespace labels
