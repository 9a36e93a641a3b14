#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <utility>

namespace fs = std::filesystem;

// The installed program and a portable copy find their log folder from the
// program file itself, whatever the folder's name and wherever the program
// is started from.
class ProgramFolderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helpNamesTheLogFolder_data();
    void helpNamesTheLogFolder();
    void checkFromAFolderOfAnyBytes_data();
    void checkFromAFolderOfAnyBytes();
};

namespace {

// Runs command through the shell from folder and gives its standard output
// and, when status is given, its exit status.
std::string OutputOf(const std::string& command, const fs::path& folder, int* status = nullptr) {
    const std::string line = "cd '" + folder.native() + "' && " + command;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string output;
    char buffer[4096];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, read);
    const int waited = pclose(pipe);
    if (status != nullptr)
        *status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
    return output;
}

// Removes a folder with std::filesystem, which takes any name as bytes
// (QTemporaryDir cannot remove a name that is not valid UTF-8).
struct FolderRemover {
    explicit FolderRemover(fs::path removed)
        : folder(std::move(removed)) {}
    FolderRemover(const FolderRemover&) = delete;
    FolderRemover& operator=(const FolderRemover&) = delete;
    ~FolderRemover() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    fs::path folder;
};

// A copy of the program in a folder of the given name, inside a temporary
// root that goes away with it.
struct ProgramCopy {
    explicit ProgramCopy(const QByteArray& folderName)
        : rootFolder(root.path().toStdString())
        , programFolder(rootFolder / folderName.toStdString())
        , program(programFolder / "qualven-tests") {
        fs::create_directories(programFolder);
        fs::copy_file(QUALVEN_PROGRAM, program);
    }

    QTemporaryDir root;
    fs::path rootFolder;
    FolderRemover remover{rootFolder};
    fs::path programFolder;
    fs::path program;
};

} // namespace

void ProgramFolderTest::helpNamesTheLogFolder_data() {
    QTest::addColumn<QByteArray>("folderName");
    QTest::addColumn<QByteArray>("shownName");
    QTest::newRow("plain name") << QByteArray("essais") << QByteArray("essais");
    // "été" in Latin-1: not valid UTF-8.
    QTest::newRow("name not valid UTF-8")
        << QByteArray("essais-\xe9t\xe9") << QByteArray("essais-\\xE9t\\xE9");
    QTest::newRow("byte FF") << QByteArray("x\xff") << QByteArray("x\\xFF");
}

void ProgramFolderTest::helpNamesTheLogFolder() {
    QFETCH(QByteArray, folderName);
    QFETCH(QByteArray, shownName);
    const ProgramCopy copy(folderName);
    QVERIFY(copy.root.isValid());
    const fs::path startFolder = copy.rootFolder / "elsewhere";
    fs::create_directories(startFolder);

    const std::string output = OutputOf("'" + copy.program.native() + "' --help", startFolder);

    const std::string expected =
        "Frame logs are written to: " +
        (copy.rootFolder / shownName.toStdString() / "enregistrements").native() + "\n";
    QVERIFY2(output.find(expected) != std::string::npos, output.c_str());
    QVERIFY(output.find("could not be found") == std::string::npos);
}

void ProgramFolderTest::checkFromAFolderOfAnyBytes_data() {
    helpNamesTheLogFolder_data();
}

// The check writes its record in the program's folder and names it: it must
// reach its verdict whatever the folder's name.
void ProgramFolderTest::checkFromAFolderOfAnyBytes() {
    QFETCH(QByteArray, folderName);
    QFETCH(QByteArray, shownName);
    const ProgramCopy copy(folderName);
    QVERIFY(copy.root.isValid());

    int status = -1;
    const std::string output =
        OutputOf("'" + copy.program.native() + "' --check --simulate --meters 1 --frames 1 2>&1",
                 copy.rootFolder, &status);

    QVERIFY2(status == 0, output.c_str());
    const std::string shownFolder =
        (copy.rootFolder / shownName.toStdString()).native() + "/enregistrements/";
    const std::string named = "Bilan : ligne ajoutée à la base du banc " + shownFolder +
                              "bilan.sqlite et à sa copie tableur " + shownFolder +
                              "bilan.csv\nCONFORME\n";
    QVERIFY2(output.find(named) != std::string::npos, output.c_str());
    QVERIFY(fs::is_regular_file(copy.programFolder / "enregistrements" / "bilan.csv"));
}

QTEST_GUILESS_MAIN(ProgramFolderTest)
#include "tst_program_folder.moc"
