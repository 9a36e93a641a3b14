#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <string>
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
};

namespace {

// Runs command through the shell from folder and gives its standard output.
std::string OutputOf(const std::string& command, const fs::path& folder) {
    const std::string line = "cd '" + folder.native() + "' && " + command;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string output;
    char buffer[4096];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, read);
    pclose(pipe);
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

} // namespace

void ProgramFolderTest::helpNamesTheLogFolder_data() {
    QTest::addColumn<QByteArray>("folderName");
    QTest::newRow("plain name") << QByteArray("essais");
    // "été" in Latin-1: not valid UTF-8.
    QTest::newRow("name not valid UTF-8") << QByteArray("essais-\xe9t\xe9");
}

void ProgramFolderTest::helpNamesTheLogFolder() {
    QFETCH(QByteArray, folderName);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const fs::path rootFolder = root.path().toStdString();
    const FolderRemover remover{rootFolder};
    const fs::path programFolder = rootFolder / folderName.toStdString();
    const fs::path startFolder = rootFolder / "elsewhere";
    fs::create_directories(programFolder);
    fs::create_directories(startFolder);
    fs::copy_file(QUALVEN_PROGRAM, programFolder / "qualven-tests");

    const std::string output =
        OutputOf("'" + (programFolder / "qualven-tests").native() + "' --help", startFolder);

    const std::string expected =
        "Frame logs are written to: " + (programFolder / "enregistrements").native() + "\n";
    QVERIFY2(output.find(expected) != std::string::npos, output.c_str());
    QVERIFY(output.find("could not be found") == std::string::npos);
}

QTEST_GUILESS_MAIN(ProgramFolderTest)
#include "tst_program_folder.moc"
