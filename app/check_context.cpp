/*
 * Gathers what a check's record says about its circumstances: who ran it, how it was launched,
 * with which options and on which program version. A given operator name wins over the system
 * user, which is looked up only when that name is empty.
 */
#include "check_context.h"

#include "app/command_line.h"

#include <QtGlobal>

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

namespace app {

QString SystemUserName() {
#if defined(_WIN32)
    return qEnvironmentVariable("USERNAME");
#else
    // The account, not an environment variable that anyone can set.
    if (const passwd* account = ::getpwuid(::geteuid()); account != nullptr)
        return QString::fromLocal8Bit(account->pw_name);
    // Reached when the effective user id has no entry in the account database.
    return qEnvironmentVariable("USER");
#endif
}

boxcheck::RecordContext CheckRecordContext(const char* launch, const QString& operatorName,
                                           const boxcheck::CheckOptions& options) {
    boxcheck::RecordContext context;
    context.operatorName = operatorName.isEmpty() ? SystemUserName() : operatorName;
    context.launch = QString::fromUtf8(launch);
    context.options = boxcheck::CheckOptionsText(options);
    context.version = ProgramVersion();
    return context;
}

} // namespace app
