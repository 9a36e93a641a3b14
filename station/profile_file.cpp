/*
 * Gets a station profile, either the built-in one or one read from a file, and turns it into the
 * options a check runs with. A loaded profile carries its name and the SHA-256 of its text, so the
 * exact content in use can be identified later. Loading goes through size, reading and parsing in
 * turn, and the first failure ends it with a one-line French error.
 */
#include "profile_file.h"

#include "frames/path_text.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace station {

namespace {

// Far beyond any profile: a wrong file given (a log, a device) is refused
// before it is read whole.
constexpr qint64 LargestProfileBytes = qint64{1024} * 1024;

QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

LoadedProfile BuiltInProfile() {
    // Built on the first call and copied for each caller. The hash is taken over the example
    // profile's text, and the last member, which holds the path for a loaded file, stays empty.
    static const LoadedProfile builtIn{DefaultStationProfile(),
                                       QString::fromUtf8(BuiltInProfileName),
                                       Sha256(QByteArray::fromStdString(ExampleProfileText())),
                                       {}};
    return builtIn;
}

ProfileLoad LoadProfileFile(const QString& file) {
    ProfileLoad load;
    // The file's name and bytes may hold anything: the text goes to a
    // terminal or an error box as one line.
    const auto refused = [&load](const std::string& text) {
        // The one place where an error is set, so every refusal is escaped, including the parser's
        // text and the file name in it.
        load.error = QString::fromStdString(frames::EscapeForTerminal(text));
        return load;
    };
    const std::string named = file.toStdString();
    const QFileInfo info(file);
    if (!info.isFile())
        return refused(named +
                       (info.exists() ? " : ce n'est pas un fichier" : " : fichier introuvable"));
    if (info.size() > LargestProfileBytes)
        return refused(named + " : fichier trop grand pour un profil (plus de 1 Mio)");
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return refused(named + " : illisible, " + input.errorString().toStdString());
    // One byte more than the limit is asked for: a file that grew after the size test, or whose
    // reported size was too small, then shows up as too large below, without being read whole. A
    // file of exactly 1,048,576 bytes is still accepted.
    const QByteArray bytes = input.read(LargestProfileBytes + 1);
    if (input.error() != QFileDevice::NoError)
        return refused(named + " : illisible, " + input.errorString().toStdString());
    if (bytes.size() > LargestProfileBytes)
        return refused(named + " : fichier trop grand pour un profil (plus de 1 Mio)");
    const ProfileParse parse = ParseStationProfile(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!parse.profile)
        return refused(ProfileErrorText(parse.error, named));
    // The hash covers the same bytes that were parsed, so it matches the profile in use even if
    // the file changes afterwards.
    load.loaded = LoadedProfile{*parse.profile, info.fileName(), Sha256(bytes), file};
    return load;
}

boxcheck::CheckOptions ProfileCheckOptions(const StationProfile& profile) {
    // Options not assigned below keep their defaults from CheckOptions, so a new profile field has
    // no effect on a check until it is copied here.
    boxcheck::CheckOptions options;
    options.frames = profile.frames;
    boxcheck::CheckLimits& limits = options.limits;
    limits.historiqueStart = profile.historique.start;
    limits.historiqueFrame = profile.historique.frame;
    limits.standardStart = profile.standard.start;
    limits.standardFrame = profile.standard.frame;
    // The upper bound of firstByteMs is used twice: as a limit here and, through meter, among the
    // measurements below. Changing it in the profile moves both.
    limits.firstByte = std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(profile.meter.firstByteMs.high));
    limits.silence = profile.silence;
    options.measurements.meter = profile.meter;
    options.measurements.silenceBytes = profile.silenceBytes;
    options.measurements.switchingMs = profile.switchingMs;
    options.chip = profile.chip;
    options.label = profile.label;
    options.failuresBeforeQuarantine = profile.failuresBeforeQuarantine;
    return options;
}

} // namespace station
