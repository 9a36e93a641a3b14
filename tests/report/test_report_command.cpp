// qualven-tests --rapport as an operator runs it: a copy of the real program
// in a folder of its own, whose enregistrements/bilan.sqlite holds the
// sample, with settings of its own; its status, its words and the files left.
#include "quality_records.h"
#include "records/bench_database.h"
#include "scratch_folder.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

class ReportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = scratch::NewFolder("qualven-report-command-");
        fs::create_directories(root_ / "programme");
        fs::copy_file(QUALVEN_PROGRAM, Program());
        fs::create_directories(root_ / "maison");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path Program() const { return root_ / "programme" / "qualven-tests"; }
    fs::path Database() const {
        return root_ / "programme" / "enregistrements" / records::DatabaseFileName;
    }
    void WriteSample() const {
        records::BenchDatabase database(Database());
        ASSERT_EQ(database.OpenError(), "");
        ASSERT_EQ(database.Append(records::RecordTable::Bench, quality_sample::Records()), "");
    }

    // Runs the program from root_ with arguments (shell words), with a home
    // and settings of the test's own.
    Outcome Start(const std::string& arguments) const {
        const std::string home = (root_ / "maison").native();
        const std::string line = "cd '" + root_.native() + "' && HOME='" + home +
                                 "' XDG_CONFIG_HOME='" + home + "/.config' XDG_DATA_HOME='" + home +
                                 "/.local/share' '" + Program().native() + "' " + arguments +
                                 " 2>'" + (root_ / "err.txt").native() + "'";
        Outcome run;
        FILE* pipe = popen(line.c_str(), "r");
        if (pipe == nullptr)
            return run;
        char buffer[4096];
        while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
            run.out.append(buffer, read);
        const int waited = pclose(pipe);
        run.status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
        run.err = scratch::Contents(root_ / "err.txt");
        return run;
    }

    fs::path root_;
};

// Refused before anything is read or written: status 2 and the reason.
TEST_F(ReportCommand, RefusedOptions) {
    WriteSample();
    struct Case {
        const char* arguments;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"--rapport r.xlsx --depuis 2026-13-01", "Date invalide pour --depuis : « 2026-13-01 »"},
        {"--rapport r.xlsx --jusqu-au 9/3/2026", "Date invalide pour --jusqu-au"},
        {"--rapport r.xlsx --depuis 2026-02-30", "Date invalide pour --depuis"},
        {"--rapport r.xlsx --depuis ''", "Date invalide pour --depuis"},
        {"--rapport r.xlsx --depuis 2026-03-10 --jusqu-au 2026-03-09", "Période vide"},
        {"--depuis 2026-03-09", "--depuis va avec --rapport"},
        {"--rapport ''", "--rapport demande un nom de fichier"},
        {"--rapport r.xlsx --check", "--rapport et --check ne vont pas ensemble"},
        {"--rapport r.xlsx --records 'postgresql://banc:secret@localhost/bilans'", "mot de passe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome run = Start(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(root_ / "r.xlsx"));
    }
}

TEST_F(ReportCommand, WritesTheWorkbookOfTheStoreInUse) {
    WriteSample();
    for (const char* arguments : {"--rapport 'rapport mars.xlsx' --depuis 2026-03-09",
                                  "--records csv --rapport 'rapport mars.xlsx'"}) {
        SCOPED_TRACE(arguments);
        fs::remove(root_ / "rapport mars.xlsx");
        const Outcome run = Start(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Rapport écrit dans " + (root_ / "rapport mars.xlsx").native() + "\n");
        EXPECT_GT(fs::file_size(root_ / "rapport mars.xlsx"), 4000U);
    }
    // A workbook there already is replaced whole.
    scratch::Write(root_ / "ancien.xlsx", "ancien");
    EXPECT_EQ(Start("--rapport ancien.xlsx").status, 0);
    EXPECT_NE(scratch::Contents(root_ / "ancien.xlsx"), "ancien");
}

// A store that cannot be read, or a place that cannot be written: status 2,
// the reason, and nothing left behind, an earlier file untouched.
TEST_F(ReportCommand, FailuresLeaveNothing) {
    scratch::Write(root_ / "garde.xlsx", "précédent");
    Outcome run = Start("--rapport garde.xlsx");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Base du banc " + Database().native() + " introuvable"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(Database())); // never made by the report
    EXPECT_EQ(scratch::Contents(root_ / "garde.xlsx"), "précédent");

    WriteSample();
    run = Start("--rapport absent/r.xlsx");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Rapport non écrit dans " + (root_ / "absent/r.xlsx").native() +
                           " : dossier introuvable"),
              std::string::npos)
        << run.err;

    fs::create_directories(root_ / "protege");
    const scratch::ReadOnly readOnly(root_ / "protege");
    if (!readOnly.Made())
        GTEST_SKIP() << "no way to make a folder read-only here";
    run = Start("--rapport protege/r.xlsx");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Rapport non écrit dans " + (root_ / "protege/r.xlsx").native() +
                           " : permission refusée"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::is_empty(root_ / "protege"));
}

} // namespace
