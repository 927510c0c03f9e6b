// The program as started from a shell: without a display it says so in one line and
// ends with status 1, instead of Qt's abort.
#include <gtest/gtest.h>

#include <QProcess>
#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

struct ProgramRun {
    int exit_code = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

ProgramRun run_program(const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TALLYLOOM_EXECUTABLE), {});
    ProgramRun run;
    if (!process.waitForStarted(10000)) return run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exit_code = process.exitCode();
    run.status = process.exitStatus();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(ProgramEntry, WithoutADisplayItSaysSoAndEndsWithStatus1) {
    QTemporaryDir home;
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) base.remove(name);
    base.insert("HOME", home.path());
    base.insert("XDG_CONFIG_HOME", home.path() + "/config");

    QProcessEnvironment unreachable = base;
    unreachable.insert("DISPLAY", ":4711");  // named, but no server behind it
    for (const auto& [what, environment] : {std::pair{"no display", base}, std::pair{"unreachable", unreachable}}) {
        const ProgramRun run = run_program(environment);
        EXPECT_EQ(run.status, QProcess::NormalExit) << what;
        EXPECT_EQ(run.exit_code, 1) << what;
        EXPECT_EQ(run.err, "No display found. On a headless machine, run the program under xvfb-run.\n") << what;
        EXPECT_EQ(run.out, "") << what;
    }
    // Nothing was written for the user.
    EXPECT_FALSE(QDir(home.path() + "/config").exists());
}

}  // namespace
