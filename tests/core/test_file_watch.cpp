// The open file against the disk: fingerprints, reading a file that another program is
// writing, and what a change on disk calls for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "file_commands.hpp"
#include "file_io.hpp"
#include "file_test_support.hpp"
#include "file_watch.hpp"
#include "hash64.hpp"
#include "item_builders.hpp"
#include "path_util.hpp"
#include "session.hpp"
#include "settled_read.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tallyloom {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Moves the file's modification time on by a whole second, so that a change is seen on
// file systems whose clock is coarse.
void touch(const fs::path& file) { fs::last_write_time(file, fs::last_write_time(file) + 1s); }

// Rewrites the file in place, keeping its inode, with a modification time of its own.
void rewrite(const fs::path& file, const std::string& bytes) {
    write_file(file, bytes);
    touch(file);
}

// ---- the hash and the fingerprints ---------------------------------------------------------

TEST(Hash64, IsXxHash64AndTheSameInPieces) {
    // Published values of the xxHash64 algorithm, seed 0.
    EXPECT_EQ(hash64(""), 0xEF46DB3751D8E999ULL);
    EXPECT_EQ(hash64("a"), 0xD24EC4F1A98C6E5BULL);
    EXPECT_EQ(hash64("abc"), 0x44BC2CF5AD770999ULL);

    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    const std::uint64_t whole = hash64(bytes);
    for (const std::size_t piece : {1, 3, 31, 32, 33, 100}) {
        Hash64 hash;
        for (std::size_t at = 0; at < bytes.size(); at += piece) hash.update(std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(hash.digest(), whole) << piece;
    }
    // One bit anywhere changes it, also past the last whole stripe.
    for (const std::size_t at : {0, 500, 999}) {
        std::string other = bytes;
        other[at] ^= 1;
        EXPECT_NE(hash64(other), whole) << at;
    }
}

TEST(Fingerprint, TellsSameChangedTouchedAndDeletedApart) {
    TempDir tmp;
    const fs::path file = tmp.path() / "plan.json";
    const FileFingerprint written = write_file_atomically(file, "{\"name\": \"A\"}");
    // What the writer records is what a later reading finds.
    EXPECT_EQ(fingerprint_file(file), written);
    EXPECT_EQ(written.size, 13u);
    EXPECT_EQ(written.hash, hash64("{\"name\": \"A\"}"));
    EXPECT_EQ(check_disk(file, written).state, DiskState::same);

    // Touched: new times, the same bytes.
    touch(file);
    const DiskCheck touched = check_disk(file, written);
    EXPECT_EQ(touched.state, DiskState::same);
    ASSERT_TRUE(touched.now);
    EXPECT_NE(touched.now->modified_ns, written.modified_ns);

    // Other bytes of the same size, even with the old modification time put back.
    const auto old_time = fs::last_write_time(file);
    write_file(file, "{\"name\": \"B\"}");
    fs::last_write_time(file, old_time);
    EXPECT_EQ(check_disk(file, written).state, DiskState::changed);
    rewrite(file, "{\"name\": \"Bee\"}");
    EXPECT_EQ(check_disk(file, written).state, DiskState::changed);

    fs::remove(file);
    EXPECT_EQ(check_disk(file, written).state, DiskState::missing);
    EXPECT_FALSE(check_disk(file, written).now);
    EXPECT_THROW(fingerprint_file(file), fs::filesystem_error);
    // A folder in its place is no file either.
    fs::create_directory(file);
    EXPECT_EQ(check_disk(file, written).state, DiskState::missing);
}

TEST(Fingerprint, ASavedPortfolioIsWatchedAsWritten) {
    TempDir tmp;
    const std::string path = path_utf8(tmp.path() / "plan.json");
    Portfolio portfolio("Plan");
    add<Project>(portfolio.projects, "Launch");
    const FileFingerprint written = save_portfolio_file(portfolio, path);
    EXPECT_EQ(fingerprint_file(utf8_path(path)), written);

    // Read back settled: the same fingerprint, and the portfolio.
    const ReadPortfolio read = read_portfolio_settled(path);
    ASSERT_TRUE(read.portfolio);
    EXPECT_EQ(read.portfolio->projects.at(0)->title, "Launch");
    EXPECT_EQ(read.fingerprint, written);
}

// ---- reading a file while another program writes it ---------------------------------------

struct Waits {
    std::vector<std::chrono::milliseconds> spent;
    std::function<void()> meanwhile;  // what the other program does while we wait
    SettledReadOptions options(int attempts = 5) {
        SettledReadOptions o;
        o.attempts = attempts;
        o.pause = 40ms;
        o.wait = [this](std::chrono::milliseconds ms) {
            spent.push_back(ms);
            if (meanwhile) meanwhile();
        };
        return o;
    }
};

const std::string kOld = R"({"name": "Old", "projects": []})";
const std::string kNew = R"({"name": "New and longer", "projects": []})";

TEST(SettledRead, AStillFileIsReadOnceWithoutWaiting) {
    TempDir tmp;
    const fs::path file = tmp.path() / "plan.json";
    write_file(file, kOld);
    Waits waits;
    int reads = 0;
    SettledReadOptions options = waits.options();
    options.read = [&](const fs::path& p) {
        ++reads;
        return read_file(p);
    };
    std::string seen;
    const FileFingerprint fingerprint = read_settled(file, [&](std::string_view b) { seen = b; }, options);
    EXPECT_EQ(seen, kOld);
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(waits.spent.empty());
    EXPECT_EQ(fingerprint, fingerprint_file(file));
}

TEST(SettledRead, AFileChangedDuringAReadIsReadAgainUntilTwoReadsAgree) {
    TempDir tmp;
    const fs::path file = tmp.path() / "plan.json";
    write_file(file, kOld);
    Waits waits;
    // The other program writes the file twice more, each time while it is being read.
    std::vector<std::string> writes = {kOld.substr(0, 10), kNew};
    int reads = 0;
    SettledReadOptions options = waits.options();
    options.read = [&](const fs::path& p) {
        ++reads;
        std::string bytes = read_file(p);
        if (!writes.empty()) {
            rewrite(p, writes.front());
            writes.erase(writes.begin());
        }
        return bytes;
    };
    std::vector<std::string> used;
    const FileFingerprint fingerprint =
        read_settled(file, [&](std::string_view b) { used.emplace_back(b); }, options);
    // Only the final file is used, after two quiet reads a pause apart.
    EXPECT_EQ(used, std::vector<std::string>{kNew});
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(waits.spent, std::vector<std::chrono::milliseconds>(3, 40ms));
    EXPECT_EQ(fingerprint, fingerprint_file(file));
}

TEST(SettledRead, AFileThatNeverSettlesFailsCleanlyAfterItsAttempts) {
    TempDir tmp;
    const fs::path file = tmp.path() / "plan.json";
    write_file(file, kOld);
    Waits waits;
    int reads = 0;
    SettledReadOptions options = waits.options(4);
    options.read = [&](const fs::path& p) {
        std::string bytes = read_file(p);
        rewrite(p, bytes + " ");  // grows at every read
        ++reads;
        return bytes;
    };
    bool used = false;
    try {
        read_settled(file, [&](std::string_view) { used = true; }, options);
        ADD_FAILURE() << "no error";
    } catch (const FileUnsettledError& e) {
        EXPECT_EQ(e.path1(), file);
    }
    EXPECT_FALSE(used);
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(waits.spent.size(), 3u);
}

TEST(SettledRead, AHalfWrittenFileThatLooksStillIsReadAgainOnceTheWriterGoesOn) {
    TempDir tmp;
    const fs::path file = tmp.path() / "plan.json";
    // The writer paused half-way: size and times stand still over the first read.
    write_file(file, kNew.substr(0, 12));
    Waits waits;
    waits.meanwhile = [&] {
        if (read_file(file) != kNew) rewrite(file, kNew);
    };
    const ReadPortfolio read = read_portfolio_settled(path_utf8(file), waits.options());
    ASSERT_TRUE(read.portfolio);
    EXPECT_EQ(read.portfolio->name, "New and longer");
    EXPECT_EQ(read.fingerprint, fingerprint_file(file));
}

TEST(SettledRead, AFileThatStaysBrokenOrIsMissingFailsWithItsOwnError) {
    TempDir tmp;
    const fs::path file = tmp.path() / "plan.json";
    write_file(file, kOld.substr(0, 12));
    Waits waits;
    // Looked at once more after one pause, then the reader's own error.
    EXPECT_THROW(read_portfolio_settled(path_utf8(file), waits.options()), TextDecodeError);
    EXPECT_EQ(waits.spent.size(), 1u);

    // Missing: at once, without waiting.
    waits.spent.clear();
    EXPECT_THROW(read_portfolio_settled(path_utf8(tmp.path() / "none.json"), waits.options()), fs::filesystem_error);
    EXPECT_TRUE(waits.spent.empty());
    // Not a portfolio at all: judged before it is read, as Open judges it.
    write_file(file, "[1, 2]");
    EXPECT_THROW(read_portfolio_settled(path_utf8(file), waits.options()), PortfolioFormatError);

    // Taken away for good while being replaced: missing in the end, not unsettled.
    write_file(file, kOld);
    SettledReadOptions options = waits.options(3);
    options.read = [&](const fs::path& p) {
        std::string bytes = read_file(p);
        fs::remove(p);
        return bytes;
    };
    try {
        read_settled(file, [](std::string_view) { ADD_FAILURE() << "used"; }, options);
        ADD_FAILURE() << "no error";
    } catch (const FileUnsettledError&) {
        ADD_FAILURE() << "a file that is gone is missing, not unsettled";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}

// A real second thread writes the file in place version after version, as some sync
// programs do: emptied, then filled in small pieces. Whatever the timing, a read gives
// one whole version (its name and its project agree) or an error, never a part; once the
// writer is done, a read gives the last version.
TEST(SettledRead, AWriterThreadNeverLetsAHalfFileThrough) {
    TempDir tmp;
    const fs::path file = tmp.path() / "plan.json";
    const auto version = [](int i) {
        const std::string n = std::to_string(i);
        return "{\"name\": \"Version " + n + "\", \"projects\": [{\"title\": \"" + n +
               "\", \"status\": 0, \"responsible\": \"\", \"description\": \"" + std::string(i % 7, '-') + "\"}]}";
    };
    write_file(file, version(0));
    constexpr int kVersions = 200;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= kVersions; ++i) {
            const std::string text = version(i);
            std::FILE* out = std::fopen(file.c_str(), "wb");
            if (out == nullptr) continue;
            for (std::size_t at = 0; at < text.size(); at += 8) {
                std::fwrite(text.data() + at, 1, std::min<std::size_t>(8, text.size() - at), out);
                std::fflush(out);
                std::this_thread::yield();
            }
            std::fclose(out);
        }
        done = true;
    });
    SettledReadOptions options;
    options.pause = 1ms;
    int whole = 0;
    while (!done) {
        try {
            const ReadPortfolio read = read_portfolio_settled(path_utf8(file), options);
            ASSERT_EQ(read.portfolio->projects.size(), 1u);
            EXPECT_EQ(read.portfolio->name, "Version " + read.portfolio->projects[0]->title);
            ++whole;
        } catch (const std::invalid_argument&) {
            // Caught while the writer stood still half-way: refused, not shown.
        } catch (const FileUnsettledError&) {
        }
    }
    writer.join();
    const ReadPortfolio last = read_portfolio_settled(path_utf8(file), options);
    EXPECT_EQ(last.portfolio->name, "Version " + std::to_string(kVersions));
    EXPECT_EQ(last.fingerprint, fingerprint_file(file));
    RecordProperty("whole_reads_while_writing", whole);
}

// ---- what a change on disk calls for --------------------------------------------------------

TEST(FileWatchState, AChangeIsReloadedWhenCleanAndOfferedOncePerVersionWhenNot) {
    TempDir tmp;
    const fs::path file = tmp.path() / "plan.json";
    const std::string path = path_utf8(file);
    FileWatchState watch;
    EXPECT_EQ(watch.on_disk_change(false), FileWatchState::Reaction::none);  // nothing open
    EXPECT_EQ(watch.check(), DiskState::same);
    watch.watch(path, write_file_atomically(file, kOld));
    EXPECT_TRUE(watch.watching());

    // The program's own save, or a touch: nothing to do, and the new times are kept.
    touch(file);
    EXPECT_EQ(watch.on_disk_change(true), FileWatchState::Reaction::none);
    EXPECT_EQ(watch.known(), fingerprint_file(file));

    rewrite(file, kNew);
    EXPECT_EQ(watch.on_disk_change(false), FileWatchState::Reaction::reload);
    EXPECT_EQ(watch.on_disk_change(true), FileWatchState::Reaction::offer_reload);
    // Keep Mine: the same version is not offered again ...
    EXPECT_EQ(watch.on_disk_change(true), FileWatchState::Reaction::none);
    touch(file);
    EXPECT_EQ(watch.on_disk_change(true), FileWatchState::Reaction::none);
    // ... but Save still asks, since the disk is not what was last read or written.
    EXPECT_EQ(watch.check_before_save(path), DiskState::changed);
    // A newer version is offered.
    rewrite(file, kNew + " ");
    EXPECT_EQ(watch.on_disk_change(true), FileWatchState::Reaction::offer_reload);

    // Gone: said once, until it is back.
    fs::remove(file);
    EXPECT_EQ(watch.on_disk_change(true), FileWatchState::Reaction::report_missing);
    EXPECT_EQ(watch.on_disk_change(true), FileWatchState::Reaction::none);
    EXPECT_EQ(watch.check_before_save(path), DiskState::missing);
    write_file(file, kOld);
    EXPECT_EQ(watch.on_disk_change(true), FileWatchState::Reaction::none);  // back as it was
    fs::remove(file);
    EXPECT_EQ(watch.on_disk_change(true), FileWatchState::Reaction::report_missing);

    // Reloaded or saved: watched anew.
    watch.watch(path, write_file_atomically(file, kNew));
    EXPECT_EQ(watch.check_before_save(path), DiskState::same);
    watch.forget();
    EXPECT_FALSE(watch.watching());
    rewrite(file, kOld);
    EXPECT_EQ(watch.check_before_save(path), DiskState::same);
}

TEST(FileWatchState, SaveGuardsOnlyTheWatchedFileUnderAnySpelling) {
    TempDir tmp;
    fs::create_directory(tmp.path() / "sub");
    const fs::path file = tmp.path() / "plan.json";
    FileWatchState watch;
    watch.watch(path_utf8(file), write_file_atomically(file, kOld));
    rewrite(file, kNew);
    EXPECT_EQ(watch.check_before_save(path_utf8(tmp.path() / "sub" / ".." / "plan.json")), DiskState::changed);
    // Save As to another file: that file is the dialog's question, not this one's.
    write_file(tmp.path() / "other.json", kNew);
    EXPECT_EQ(watch.check_before_save(path_utf8(tmp.path() / "other.json")), DiskState::same);
}

TEST(FileWatchState, TheSessionWatchesWhatItOpensAndSavesAndForgetsTheRest) {
    TempDir tmp;
    const std::string path = path_utf8(tmp.path() / "plan.json");
    Session session(std::make_unique<Portfolio>("Plan"));
    EXPECT_FALSE(session.file_watch().watching());

    ASSERT_TRUE(save_to(session, path).done());
    EXPECT_EQ(session.file_watch().path(), path);
    EXPECT_EQ(session.file_watch().known(), fingerprint_file(utf8_path(path)));
    EXPECT_EQ(session.file_watch().check_before_save(path), DiskState::same);

    // A failed save changes nothing.
    const auto known = session.file_watch().known();
    add<Project>(session.portfolio().projects, "  ");  // an empty title fails validation
    EXPECT_FALSE(save_to(session, path_utf8(tmp.path() / "other.json")).done());
    EXPECT_EQ(session.file_watch().path(), path);
    EXPECT_EQ(session.file_watch().known(), known);

    ReadPortfolio read = read_portfolio_settled(path);
    const FileFingerprint fingerprint = read.fingerprint;
    install_opened(session, std::move(read.portfolio), path, fingerprint);
    EXPECT_EQ(session.file_watch().known(), fingerprint);

    new_portfolio(session, "Fresh");
    EXPECT_FALSE(session.file_watch().watching());
    install_opened(session, Portfolio::load_from_json(path), path, fingerprint);
    install_example(session, Portfolio::load_from_json(path));
    EXPECT_FALSE(session.file_watch().watching());
    install_opened(session, Portfolio::load_from_json(path), path, fingerprint);
    install_recovered(session, Portfolio::load_from_json(path), path, true);
    EXPECT_FALSE(session.file_watch().watching());
    // Opened without a fingerprint: not watched.
    install_opened(session, Portfolio::load_from_json(path), path);
    EXPECT_FALSE(session.file_watch().watching());
}

}  // namespace
}  // namespace tallyloom
