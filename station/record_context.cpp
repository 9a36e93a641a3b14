#include "record_context.h"

#include <QtGlobal>

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

namespace station {

QString SystemUserName() {
#if defined(_WIN32)
    return qEnvironmentVariable("USERNAME");
#else
    // The account, not an environment variable that anyone can set.
    if (const passwd* account = ::getpwuid(::geteuid()); account != nullptr)
        return QString::fromLocal8Bit(account->pw_name);
    return qEnvironmentVariable("USER");
#endif
}

} // namespace station
