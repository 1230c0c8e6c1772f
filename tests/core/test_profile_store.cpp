/*
 * Runs the profile store, its lock and the replay engine over data folders that are damaged,
 * locked, missing, read-only, full or shared with a second instance. It checks each time that the
 * user is told, that earlier trades survive and that a later trade is saved. A Session pairs a
 * ProfileStore with a ReplayEngine, and destroying and rebuilding one plays a restart. The table
 * rows (StoreCase, Situation) each damage a freshly seeded folder and return a callable that
 * undoes the damage, which the driver calls while the damaged session still runs. Other tests
 * cover a crash-left write-ahead log, files left by root, and the merge rules for stored and
 * session records.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <utility>

#include "core/replay/replay_engine.h"
#include "core/store/profile_lock.h"
#include "core/store/workspace.h"
#include "core/store/workspace_merge.h"
#include "core/store/workspace_store.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kvale {
namespace {

// All fields but the id are fixed, so trades differ only by id, and every check in this file looks
// trades up by id alone.
Trade makeTrade(const std::string& id) {
    Trade t;
    t.id = id;
    t.entryTime = 1700000000;
    t.entryPrice = 2000;
    t.qty = 1;
    return t;
}

// Returns false for absent text, for text that does not parse, and for a workspace without a
// trades list; otherwise it searches linearly by id. It is used both on store reads and on raw kv
// values taken from disk.
bool hasTrade(const std::optional<std::string>& text, const std::string& id) {
    if (!text) {
        return false;
    }
    const auto ws = parseWorkspace(*text);
    if (!ws || !ws->trades) {
        return false;
    }
    for (const Trade& t : *ws->trades) {
        if (t.id == id) {
            return true;
        }
    }
    return false;
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal only to
// empty contents.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT in a void helper ends only this helper on failure, and the calling test goes on to
    // its next step.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every value stored in any SQLite file of the folder, the moved-aside ones included.
std::vector<std::string> allStoredValues(const QString& dir) {
    // Values gather across every matching file, so a trade counts as kept even when it is in a
    // file the store has moved aside.
    std::vector<std::string> values;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.sqlite3")}, QDir::Files)) {
        SqliteStore store(QDir(dir).filePath(name).toStdString(), true);
        sqlite3* db = nullptr;
        // The file is opened read-only, so collecting values does not change what the next session
        // finds. A file that fails to open, or that has no kv table, adds nothing.
        if (sqlite3_open_v2(QDir(dir).filePath(name).toUtf8().constData(), &db,
                            SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT value FROM kv", -1, &stmt, nullptr) == SQLITE_OK) {
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    const auto* text = sqlite3_column_text(stmt, 0);
                    // A NULL value is recorded as an empty string, which hasTrade then reports as
                    // holding no trade.
                    values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
                }
            }
            // This runs even when prepare failed; finalizing a null statement does nothing in
            // SQLite.
            sqlite3_finalize(stmt);
        }
        // This is closed even when the open failed, because SQLite can hand back a handle on a
        // failed open.
        sqlite3_close(db);
    }
    return values;
}

// Makes a file or folder unwritable. Root ignores permission bits, so there the
// immutable attribute stands in for them.
bool setUnwritable(const QString& path, bool on) {
#ifdef __linux__
    // As root, permission bits do not stop writes, so only the immutable attribute, set through
    // ioctl, makes the path refuse writing.
    if (geteuid() == 0) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        // The current flags are read first, so only the immutable bit changes. The result is false
        // if either ioctl fails, for example on a file system without attribute support.
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
#endif
    // Read is granted for owner, user and group, with no bits for others. A folder also keeps
    // execute so it can still be entered and listed. Write comes back only when the mark is
    // lifted; for a folder that gives owner rwx and group r-x.
    const bool isDir = QFileInfo(path).isDir();
    QFile::Permissions perms = QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup;
    if (isDir) {
        perms |= QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup;
    }
    if (!on) {
        perms |= QFile::WriteOwner | QFile::WriteUser;
    }
    return QFile::setPermissions(path, perms);
}

// The situations Windows does not let a test make, each with the reason; null where
// the row can be played.
const char* notOnWindows([[maybe_unused]] std::string_view row) {
#ifdef _WIN32
    // Only Windows builds have this table; elsewhere the function returns null for every name, so
    // every row plays.
    static constexpr std::pair<std::string_view, const char*> reasons[] = {
        {"read-only folder", "a folder's read-only mark does not stop writing inside it"},
        {"lock file deleted while running", "Windows does not delete a file held open"},
        {"data folder deleted while running",
         "Windows does not delete a folder that holds a file held open"},
        {"file system without locks",
         "the lock is LockFileEx, which the test cannot replace; Windows file systems lock"},
        {"data folder a link to a missing target",
         "links need administrator rights; QFile::link makes a shortcut file"},
    };
    // Names must match a row's name exactly; a name spelled differently here leaves that row
    // running on Windows.
    for (const auto& [name, why] : reasons) {
        if (name == row) {
            return why;
        }
    }
#endif
    return nullptr;
}

// Whether the file at `path` still opens for writing (an administrator account writes
// files marked read-only on some systems: root under Wine).
bool stillWritable(const QString& path) {
    // Append is used so the probe does not truncate the store file it tests.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Append);
}

// One start of the program on a data folder: the store and the engine over it.
struct Session {
    // Members build in declaration order, so the store exists before the engine takes its raw
    // pointer. They destroy in reverse, so the engine goes before the store it points into.
    explicit Session(const std::string& dir)
        : store(std::make_unique<ProfileStore>(dir)),
          engine(std::make_unique<ReplayEngine>(store.get())) {}
    // True when anything would reach the user: a store notice, a store problem, or the engine's
    // news about restoring.
    bool told() const {
        const StoreStatus s = store->status();
        return !s.notice.empty() || !s.problem.empty() || !engine->restoreNotice().empty();
    }
    std::unique_ptr<ProfileStore> store;
    std::unique_ptr<ReplayEngine> engine;
};

// One damage made to a healthy folder between two starts, and what the test expects to remain of
// the old bytes afterwards.
struct StoreCase {
    const char* name;
    // Damages the folder `dir` (holding a store with trade "t_old") before the start;
    // answers what must be released after the start, if anything.
    std::function<std::function<void()>(const QString& dir, const QString& db)> damage;
    // The original bytes of the store file outlive the start, byte for byte, in a
    // file of the folder (a moved-aside store).
    bool bytesKept;
};

std::vector<StoreCase> storeCases() {
    const auto nothing = [] {};
    return {
        {"truncated",
         [&](const QString&, const QString& db) -> std::function<void()> {
             QFile f(db);
             // The file is cut to half its size plus 100 bytes, so the header survives but later
             // pages are lost; for example, 8192 bytes become 4196.
             EXPECT_TRUE(f.resize(f.size() / 2 + 100));
             return nothing;
         },
         true},
        {"zeroed header",
         [&](const QString&, const QString& db) -> std::function<void()> {
             QByteArray bytes = readAll(db);
             // The first 100 bytes, the size of the SQLite file header, are zeroed, so the file no
             // longer identifies itself as a database.
             bytes.replace(0, 100, QByteArray(100, '\0'));
             writeAll(db, bytes);
             return nothing;
         },
         true},
        {"random bytes",
         [&](const QString&, const QString& db) -> std::function<void()> {
             // The fixed seed writes the same 8192 bytes on every run, and the whole store file is
             // replaced by them.
             std::mt19937 rng(7);
             QByteArray bytes(8192, '\0');
             for (char& c : bytes) {
                 c = static_cast<char>(rng());
             }
             writeAll(db, bytes);
             return nothing;
         },
         true},
        {"foreign schema",
         [&](const QString&, const QString& db) -> std::function<void()> {
             // The saved workspace is read before the file is removed, so the same text sits in a
             // kv table of another shape beside an unknown extra table. The dereference relies on
             // the first session having saved.
             const std::string old = *SqliteStore(db.toStdString()).get(workspaceKey);
             QFile::remove(db);
             sqlite3* h = nullptr;
             sqlite3_open(db.toUtf8().constData(), &h);
             sqlite3_exec(h,
                          "CREATE TABLE kv(key TEXT, value TEXT); CREATE TABLE notes(x);"
                          "INSERT INTO notes VALUES(1)",
                          nullptr, nullptr, nullptr);
             sqlite3_stmt* stmt = nullptr;
             sqlite3_prepare_v2(h, "INSERT INTO kv VALUES(?, ?)", -1, &stmt, nullptr);
             // SQLITE_STATIC is enough here, since both strings outlive the step that reads them.
             sqlite3_bind_text(stmt, 1, workspaceKey.data(), static_cast<int>(workspaceKey.size()),
                               SQLITE_STATIC);
             sqlite3_bind_text(stmt, 2, old.c_str(), -1, SQLITE_STATIC);
             sqlite3_step(stmt);
             sqlite3_finalize(stmt);
             sqlite3_close(h);
             return nothing;
         },
         true},
        {"read-only file",
         [&](const QString&, const QString& db) -> std::function<void()> {
             EXPECT_TRUE(setUnwritable(db, true));
             // The returned callable lifts the mark, so the rest of the test and the temporary
             // folder's cleanup can write again.
             return [db] { setUnwritable(db, false); };
         },
         false},
        {"read-only folder",
         [&](const QString& dir, const QString&) -> std::function<void()> {
             EXPECT_TRUE(setUnwritable(dir, true));
             return [dir] { setUnwritable(dir, false); };
         },
         false},
        {"file in place of the folder",
         [&](const QString& dir, const QString&) -> std::function<void()> {
             // The folder is removed and a plain file takes its path, so the store cannot create
             // its folder there. The file's text is checked later to prove the file was moved
             // aside and not deleted.
             QDir(dir).removeRecursively();
             writeAll(dir, "someone's notes\n");
             return nothing;
         },
         false},
        {"lock held at start, then released",
         [&](const QString&, const QString& db) -> std::function<void()> {
             // The handle lives on the heap so the returned callable can close it after this
             // lambda ends. Exclusive locking mode plus a write inside BEGIN EXCLUSIVE keeps the
             // store locked through the damaged start, until release commits.
             auto* h = new sqlite3*(nullptr);
             sqlite3_open(db.toUtf8().constData(), h);
             sqlite3_exec(*h,
                          "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                          "CREATE TABLE IF NOT EXISTS other(x)",
                          nullptr, nullptr, nullptr);
             return [h] {
                 sqlite3_exec(*h, "COMMIT", nullptr, nullptr, nullptr);
                 sqlite3_close(*h);
                 delete h;
             };
         },
         false},
    };
}

// Each row: the program starts, says what happened, keeps the old work, and a trade
// placed afterwards is there after a restart.
TEST(ProfileStore, DamagedStoresAndFoldersLoseNothing) {
    // Each row runs in a new temporary root, so damage from one row never reaches the next.
    for (const StoreCase& c : storeCases()) {
        SCOPED_TRACE(c.name);
        // The skip comes before any folder is made, so a skipped row costs nothing.
        if (const char* why = notOnWindows(c.name)) {
            std::printf("[ SKIPPED  ] %s: %s\n", c.name, why);
            continue;
        }
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString dir = root.filePath(QStringLiteral("com.kvale.backtester"));
        const QString db = QString::fromStdString(workspaceDatabasePath(dir.toStdString()));
        {
            // A healthy first start must be silent. It saves t_old and, by leaving scope, releases
            // its lock before the damage is made.
            Session first(dir.toStdString());
            ASSERT_FALSE(first.told());
            first.engine->addTrade(makeTrade("t_old"));
        }
        const std::function<void()> release = c.damage(dir, db);
        // When this account can still write a file marked read-only, the row would prove nothing,
        // so the mark is lifted and the row is skipped.
        if (c.name == std::string_view("read-only file") && stillWritable(db)) {
            release();
            std::printf("[ SKIPPED  ] %s: this account writes read-only files\n", c.name);
            continue;
        }
        // The bytes are taken after the damage, so bytesKept compares against the damaged file,
        // which the store is expected to move aside unchanged.
        const QByteArray original = readAll(db);

        std::unique_ptr<Session> damaged;
        // ASSERT_NO_FATAL_FAILURE stops the row if an assertion inside the damage recovery fired
        // during construction.
        ASSERT_NO_FATAL_FAILURE(damaged = std::make_unique<Session>(dir.toStdString()));
        EXPECT_TRUE(damaged->told());
        // The damage is undone while the damaged session still runs, so the save of t_new also
        // tests recovery in mid-run.
        release();
        damaged->engine->addTrade(makeTrade("t_new"));
        // Resetting plays the end of the program and frees the lock for the restart below.
        damaged.reset();

        Session restarted(dir.toStdString());
        EXPECT_TRUE(hasTrade(restarted.store->get(workspaceKey), "t_new"));
        EXPECT_TRUE(restarted.store->status().problem.empty()) << restarted.store->status().problem;

        // The kept copy must be some other file of the folder whose bytes equal the damaged
        // store's exactly.
        if (c.bytesKept) {
            bool found = false;
            for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files)) {
                found = found || (f.filePath() != db && readAll(f.filePath()) == original);
            }
            EXPECT_TRUE(found) << "the damaged store was not kept as it was";
        } else if (c.name == std::string("file in place of the folder")) {
            bool found = false;
            for (const QFileInfo& f : QDir(root.path()).entryInfoList(QDir::Files)) {
                found = found || (f.fileName().startsWith(
                                      QStringLiteral("com.kvale.backtester.blocking-file-")) &&
                                  readAll(f.filePath()) == "someone's notes\n");
            }
            EXPECT_TRUE(found) << "the file in the folder's place was not kept";
        } else {
            // Otherwise t_old must still be in some SQLite file of the folder, whether it is the
            // store itself or one moved aside.
            bool found = false;
            for (const std::string& value : allStoredValues(dir)) {
                found = found || hasTrade(value, "t_old");
            }
            EXPECT_TRUE(found) << "the trade saved before the damage is gone";
        }
    }
}

TEST(ProfileStore, SecondInstanceReadsButNeverWrites) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string dir = root.filePath(QStringLiteral("profile")).toStdString();
    {
        Session first(dir);
        first.engine->addTrade(makeTrade("t_first"));
        // The second session opens while the first still holds the lock, so it is expected to be a
        // read-only instance with a lasting notice that still shows the saved work.
        Session second(dir);
        EXPECT_TRUE(second.store->readOnlyInstance());
        EXPECT_TRUE(second.store->status().noticeLasts);
        EXPECT_NE(second.store->status().notice.find("already running"), std::string::npos);
        ASSERT_EQ(second.engine->trades()->size(), 1U);  // it shows the saved work
        // The second instance's add and delete must never reach disk, while the first instance's
        // add between them does.
        second.engine->addTrade(makeTrade("t_second"));
        first.engine->addTrade(makeTrade("t_first_again"));
        second.engine->deleteTrade("t_first");
    }
    Session restarted(dir);
    EXPECT_FALSE(restarted.store->readOnlyInstance());
    const auto stored = restarted.store->get(workspaceKey);
    EXPECT_TRUE(hasTrade(stored, "t_first"));
    EXPECT_TRUE(hasTrade(stored, "t_first_again"));
    // t_first is still stored despite the second instance deleting it, and t_second is absent.
    EXPECT_FALSE(hasTrade(stored, "t_second"));
}

TEST(ProfileStore, LockIsHeldOncePerFolderAndDroppedWithItsHolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string path = profileLockPath(root.path().toStdString());
    auto first = std::make_unique<ProfileLock>(path);
    EXPECT_TRUE(first->held());
    // A second lock object on the same path, even in this process, sees the lock as held
    // elsewhere.
    EXPECT_EQ(ProfileLock(path).outcome(), ProfileLock::Outcome::HeldElsewhere);
    // Destroying the holder releases the lock, so a new object takes it at once.
    first.reset();
    EXPECT_TRUE(ProfileLock(path).held());
    // A path whose parent folder is missing is reported as Unavailable, a different outcome from a
    // lock held elsewhere.
    EXPECT_EQ(ProfileLock(root.filePath(QStringLiteral("missing/x.lock")).toStdString()).outcome(),
              ProfileLock::Outcome::Unavailable);
}

TEST(ProfileStore, FailedSavesAreReportedUntilOneSucceeds) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath(QStringLiteral("profile"));
    const QString db = QString::fromStdString(workspaceDatabasePath(dir.toStdString()));
    auto running = std::make_unique<Session>(dir.toStdString());
    // A reference is kept so the session can be reset before the restart while the steps in
    // between stay short.
    Session& s = *running;
    EXPECT_TRUE(s.store->status().problem.empty());

    // Another program takes the file for a while.
    sqlite3* other = nullptr;
    sqlite3_open(db.toUtf8().constData(), &other);
    // An open exclusive transaction on another connection makes the save of t_1 fail, and the
    // problem must say the file is in use.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    s.engine->addTrade(makeTrade("t_1"));
    EXPECT_NE(s.store->status().problem.find("in use"), std::string::npos);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Once the other connection commits and closes, the next save succeeds and clears the problem.
    // The restart expects t_1 too, so a later save also carries what a failed one lost.
    s.engine->addTrade(makeTrade("t_2"));
    EXPECT_TRUE(s.store->status().problem.empty()) << s.store->status().problem;

    // The folder vanishes while the program runs: the next save makes it again.
    QDir(dir).removeRecursively();
    // The folder is gone, so this save has to make it again before writing.
    s.engine->addTrade(makeTrade("t_3"));
    EXPECT_TRUE(s.store->status().problem.empty()) << s.store->status().problem;
    // The running session ends first so the restart does not meet its lock and come up read-only.
    running.reset();
    Session restarted(dir.toStdString());
    ASSERT_FALSE(restarted.store->readOnlyInstance());
    const auto stored = restarted.store->get(workspaceKey);
    EXPECT_TRUE(hasTrade(stored, "t_1"));
    EXPECT_TRUE(hasTrade(stored, "t_3"));
}

TEST(ProfileStore, NoFolderAtAllIsSaidAndNothingBreaks) {
    // An empty path means no folder at all: the user is told, trades live only in memory, and
    // reads find nothing stored.
    Session s("");
    EXPECT_TRUE(s.told());
    s.engine->addTrade(makeTrade("t_1"));
    EXPECT_EQ(s.engine->trades()->size(), 1U);
    EXPECT_FALSE(s.store->get(workspaceKey));
}

}  // namespace
}  // namespace kvale

namespace kvale {
namespace {

// A document that was not read whole is kept, as it was, before the write-back at
// start replaces it; while that copy cannot be made, nothing replaces it.
TEST(ProfileStore, RestoreKeepsTheStoredTextBeforeTheFirstRewrite) {
    // Two trades are serialized, then the last "qty":1, seven characters long, is turned into
    // "qty":NaN, so only t_bad fails to read and the engine restores one trade.
    const std::string damaged =
        serializeWorkspace({}, {makeTrade("t_good"), makeTrade("t_bad")}, "EURUSD");
    std::string text = damaged;
    text.replace(text.rfind("\"qty\":1"), 7, "\"qty\":NaN");

    // While writes fail, the copy cannot be made, so the stored text must stay exactly as it was
    // and no second value may appear, even after t_later is added.
    MemoryStore failing;
    failing.set(workspaceKey, text);
    failing.setFailing(true);
    {
        ReplayEngine engine(&failing);
        EXPECT_FALSE(engine.restoreNotice().empty());
        EXPECT_EQ(engine.trades()->size(), 1U);
        engine.addTrade(makeTrade("t_later"));
    }
    EXPECT_EQ(failing.get(workspaceKey), text);
    EXPECT_EQ(failing.values().size(), 1U);

    failing.setFailing(false);
    // With writes working, a fresh engine keeps the old text under a key starting with
    // workspaceKey plus ".kept-", then rewrites the main key.
    ReplayEngine engine(&failing);
    ASSERT_EQ(failing.values().size(), 2U);
    // The second entry of values() is taken as the kept copy, which the next two checks then
    // confirm by key prefix and text.
    const auto& [keptKey, kept] = *std::next(failing.values().begin());
    EXPECT_EQ(keptKey.rfind(std::string(workspaceKey) + ".kept-", 0), 0U);
    EXPECT_EQ(kept, text);
    EXPECT_TRUE(hasTrade(failing.get(workspaceKey), "t_good"));

    // A clean document is rewritten without a copy.
    MemoryStore clean;
    clean.set(workspaceKey, damaged);
    // A document that reads whole brings no notice and no extra copy.
    ReplayEngine again(&clean);
    EXPECT_TRUE(again.restoreNotice().empty());
    EXPECT_EQ(clean.values().size(), 1U);
}

}  // namespace
}  // namespace kvale

#ifdef __linux__
#include <sys/mount.h>
#endif

namespace kvale {
namespace {

// The ids are sorted, so comparisons ignore order; every expected list in this file is written in
// sorted order.
std::vector<std::string> tradeIds(const TradeList& trades) {
    std::vector<std::string> ids;
    for (const Trade& t : *trades) {
        ids.push_back(t.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Everything the window would show about the store: notice, problem, restore news.
std::string said(const Session& s) {
    // The parts are joined with separators, so a phrase check can match any of them and a failure
    // message shows all three.
    const StoreStatus st = s.store->status();
    return st.notice + " | " + st.problem + " | " + s.engine->restoreNotice();
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Installed through setLockCallForTests, every lock attempt fails with ENOLCK, as on a file system
// that does not support locks.
int noLocking(int, int) {
    errno = ENOLCK;
    return -1;
}

// A store situation met at start (or while running), then cleared.
struct Situation {
    const char* name;
    // Makes the situation in a folder holding a store with trade "t_old"; answers what
    // clears it. Null: the row cannot be played here (it is skipped).
    std::function<std::function<void()>(const QString& dir, const QString& db)> make;
    // With "" the driver checks that no problem is reported; otherwise the phrase must appear
    // somewhere in said().
    const char* saysAtStart;                // a phrase the strip shows at start ("" for none)
    bool restoredAtStart;                   // "t_old" is in the window at start
    bool savesAtStart;                      // a trade placed at start is saved at once
    // Sorted ids, compared both before and after the restart.
    std::vector<std::string> afterRestart;  // the trades a restart shows
    // While running, after the first trade: may play a second instance.
    std::function<void(const QString& dir, Session& s)> whileRunning = {};
};

std::vector<Situation> situations() {
    const auto nothing = [] {};
    // This list is sorted to match tradeIds: t_late, t_new and t_old all survive.
    const std::vector<std::string> all = {"t_late", "t_new", "t_old"};
    std::vector<Situation> rows;
    rows.push_back(
        {"lock file deleted while running",
         [&](const QString&, const QString&) -> std::function<void()> { return nothing; }, "", true,
         true, all,
         [](const QString& dir, Session& s) {
             // The lock file is deleted under the running first session. A second session must
             // still come up read-only, so the first is expected to have made and held a new lock.
             const QString lock = QString::fromStdString(profileLockPath(dir.toStdString()));
             ASSERT_TRUE(QFile::remove(lock));
             Session second(dir.toStdString());
             EXPECT_TRUE(second.store->readOnlyInstance());
             second.engine->addTrade(makeTrade("t_second"));
             // The first keeps saving, on a lock file made anew and held.
             s.engine->addTrade(makeTrade("t_mid"));
             EXPECT_TRUE(s.store->status().problem.empty()) << s.store->status().problem;
             EXPECT_TRUE(QFileInfo::exists(lock));
             EXPECT_EQ(ProfileLock(lock.toStdString()).outcome(),
                       ProfileLock::Outcome::HeldElsewhere);
             // t_mid is deleted again so the final list equals all.
             s.engine->deleteTrade("t_mid");
         }});
    rows.push_back(
        {"data folder deleted while running",
         [&](const QString&, const QString&) -> std::function<void()> { return nothing; }, "", true,
         true, all,
         [](const QString& dir, Session& s) {
             // The whole folder vanishes; the next save is expected to rebuild it, and a second
             // session must then find the lock taken.
             ASSERT_TRUE(QDir(dir).removeRecursively());
             s.engine->addTrade(makeTrade("t_mid"));  // the folder is made again
             EXPECT_TRUE(s.store->status().problem.empty()) << s.store->status().problem;
             Session second(dir.toStdString());
             EXPECT_TRUE(second.store->readOnlyInstance());
             s.engine->deleteTrade("t_mid");
         }});
    rows.push_back({"store locked at start, then released",
                    [&](const QString&, const QString& db) -> std::function<void()> {
                        // This is the same long-held exclusive lock as in the damage table. This
                        // row expects t_old hidden and saves failing at start, yet all three
                        // trades after the lock is released.
                        auto* h = new sqlite3*(nullptr);
                        sqlite3_open(db.toUtf8().constData(), h);
                        sqlite3_exec(*h, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                                     nullptr, nullptr);
                        sqlite3_exec(*h, "CREATE TABLE IF NOT EXISTS other(x)", nullptr, nullptr,
                                     nullptr);
                        return [h] {
                            sqlite3_exec(*h, "COMMIT", nullptr, nullptr, nullptr);
                            sqlite3_close(*h);
                            delete h;
                        };
                    },
                    "in use by another program", false, false, all});
    rows.push_back({"read-only folder",
                    [&](const QString& dir, const QString&) -> std::function<void()> {
                        // A read-only folder still lets the store be read, but saves are refused
                        // until the mark is lifted.
                        EXPECT_TRUE(setUnwritable(dir, true));
                        return [dir] { setUnwritable(dir, false); };
                    },
                    "Read only: changes are not saved", true, false, all});
#ifdef __linux__
    rows.push_back({"disk full at start, then freed",
                    [&](const QString& dir, const QString&) -> std::function<void()> {
                        // The folder moves onto a small file system of its own, filled up.
                        const QString held = QFileInfo(dir).path() + QStringLiteral("/held");
                        // The folder is moved aside and a 512 KiB tmpfs is mounted at its path,
                        // which needs privileges; any failure returns null, so the row is skipped.
                        if (!QDir().rename(dir, held) || !QDir().mkdir(dir) ||
                            ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0,
                                    "size=512k") != 0) {
                            return nullptr;
                        }
                        // The store files are copied onto the small file system so the session
                        // still finds t_old.
                        for (const QString& name : QDir(held).entryList(QDir::Files)) {
                            QFile::copy(held + QStringLiteral("/") + name,
                                        dir + QStringLiteral("/") + name);
                        }
                        const QString filler = dir + QStringLiteral("/filler");
                        QFile f(filler);
                        f.open(QIODevice::WriteOnly);
                        const QByteArray block(4096, 'x');
                        // 4096-byte blocks are written until a write or a flush falls short, which
                        // leaves the file system full.
                        while (f.write(block) == block.size() && f.flush()) {
                        }
                        f.close();
                        // Clearing removes only the filler; the mount is detached at the end of
                        // the driver.
                        return [filler] { QFile::remove(filler); };
                    },
                    "full", true, false, all});
#endif
#ifdef __linux__
    rows.push_back({"lock and store of another owner",
                    [&](const QString& dir, const QString& db) -> std::function<void()> {
                        const QString lock =
                            QString::fromStdString(profileLockPath(dir.toStdString()));
                        // As root, permission bits would not stop writing, so the lock file is
                        // made immutable instead. The row still expects no problem, a restore and
                        // saving.
                        if (geteuid() == 0) {
                            // Root writes anything: the immutable flag refuses it writing.
                            EXPECT_TRUE(setUnwritable(lock, true));
                            return [lock] { setUnwritable(lock, false); };
                        }
                        // Otherwise the lock file loses every permission and the store becomes
                        // read-only for its owner.
                        QFile::setPermissions(lock, QFile::Permissions());
                        QFile::setPermissions(db, QFile::ReadOwner);
                        return nothing;
                    },
                    "", true, true, all});
#endif
    rows.push_back({"lock path a folder",
                    [&](const QString& dir, const QString&) -> std::function<void()> {
                        const QString lock =
                            QString::fromStdString(profileLockPath(dir.toStdString()));
                        // The lock file gives way to a non-empty folder, which cannot be opened as
                        // a file or removed as an empty one.
                        EXPECT_TRUE(QFile::remove(lock));
                        EXPECT_TRUE(QDir().mkpath(lock + QStringLiteral("/inside")));
                        return nothing;
                    },
                    "lock file could not be used", true, true, all});
    rows.push_back({"file system without locks",
                    [&](const QString&, const QString&) -> std::function<void()> {
                        // The lock call fails for the whole session; the row expects a notice, yet
                        // the work is still restored and saved.
                        ProfileLock::setLockCallForTests(&noLocking);
                        return [] { ProfileLock::setLockCallForTests(nullptr); };
                    },
                    "cannot lock files", true, true, all});
    rows.push_back({"store path a folder",
                    [&](const QString&, const QString& db) -> std::function<void()> {
                        // The real store is renamed to .moved and a folder takes its path, so
                        // t_old is neither shown nor back after the restart.
                        EXPECT_TRUE(QFile::rename(db, db + QStringLiteral(".moved")));
                        EXPECT_TRUE(QDir().mkpath(db + QStringLiteral("/inside")));
                        return nothing;
                    },
                    "A folder stood where K-Vale keeps its saved workspace",
                    false,
                    true,
                    {"t_late", "t_new"}});
    rows.push_back({"data folder a link to a missing target",
                    [&](const QString& dir, const QString&) -> std::function<void()> {
                        // The data lives on a drive that is not connected at start.
                        const QString root = QFileInfo(dir).path();
                        const QString drive = root + QStringLiteral("/drive");
                        EXPECT_TRUE(QDir().mkpath(drive));
                        EXPECT_TRUE(QDir().rename(dir, drive + QStringLiteral("/data")));
                        EXPECT_TRUE(QFile::link(drive + QStringLiteral("/data"), dir));
                        const QString away = root + QStringLiteral("/unplugged");
                        EXPECT_TRUE(QDir().rename(drive, away));
                        // Clearing renames the drive back, so the link reaches the data again.
                        return [drive, away] { EXPECT_TRUE(QDir().rename(away, drive)); };
                    },
                    "which is missing", false, false, all});
    return rows;
}

// Each row: what the window says at start, what it shows, whether it saves, and that
// once the situation clears nothing saved before or since is lost.
TEST(ProfileStore, StoreSituationsLoseNothing) {
    // Unlike the first table, each row seeds t_old before the skip check.
    for (const Situation& c : situations()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString dir = root.filePath(QStringLiteral("com.kvale.backtester"));
        const QString db = QString::fromStdString(workspaceDatabasePath(dir.toStdString()));
        {
            Session first(dir.toStdString());
            first.engine->addTrade(makeTrade("t_old"));
        }
        if (const char* why = notOnWindows(c.name)) {
            std::printf("[ SKIPPED  ] %s: %s\n", c.name, why);
            continue;
        }
        const std::function<void()> clear = c.make(dir, db);
        if (!clear) {
            std::printf("[ SKIPPED  ] %s: cannot be made here\n", c.name);
            continue;
        }
        // This is the start under the situation, after it has been made.
        auto s = std::make_unique<Session>(dir.toStdString());
        if (*c.saysAtStart == '\0') {
            EXPECT_TRUE(s->store->status().problem.empty()) << said(*s);
        } else {
            EXPECT_TRUE(contains(said(*s), c.saysAtStart)) << said(*s);
        }
        const auto shown = tradeIds(s->engine->trades());
        // t_old must show exactly once when the row expects it restored, and not at all otherwise.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "t_old") == 1, c.restoredAtStart);
        s->engine->addTrade(makeTrade("t_new"));
        // An empty problem right after adding t_new is what counts as saved at start.
        EXPECT_EQ(s->store->status().problem.empty(), c.savesAtStart) << said(*s);
        if (c.whileRunning) {
            c.whileRunning(dir, *s);
        }
        // After clearing, t_late must save with no problem, and the window must already show the
        // final list before any restart.
        clear();
        s->engine->addTrade(makeTrade("t_late"));
        EXPECT_TRUE(s->store->status().problem.empty()) << said(*s);
        // Work saved before the situation is in the window once it clears.
        EXPECT_EQ(tradeIds(s->engine->trades()), c.afterRestart);
        s.reset();

        Session restarted(dir.toStdString());
        EXPECT_TRUE(restarted.store->status().problem.empty()) << said(restarted);
        EXPECT_EQ(tradeIds(restarted.engine->trades()), c.afterRestart);
        // In the link row the link must still stand and reach a folder after the restart.
        if (QFileInfo(dir).isSymLink()) {
            EXPECT_TRUE(QFileInfo(dir).isDir());  // the link stands, reaching the data
        }
#ifdef __linux__
        ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
#endif
    }
}

// A read-only folder left by a crash holds the latest commits only in the log, with
// no index beside it: they are read all the same.
TEST(ProfileStore, ReadOnlyFolderAfterACrashReadsTheLog) {
    if (const char* why = notOnWindows("read-only folder")) {
        GTEST_SKIP() << why;
    }
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath(QStringLiteral("profile"));
    const QString db = QString::fromStdString(workspaceDatabasePath(dir.toStdString()));
    {
        Session first(dir.toStdString());
        first.engine->addTrade(makeTrade("t_old"));
    }
    {
        // The writer commits t_crash. Copying the file and its log while the writer is still open
        // keeps that commit in the log, as a killed process would leave it.
        SqliteStore writer(db.toStdString());
        ASSERT_TRUE(writer.set(
            workspaceKey,
            serializeWorkspace({}, {makeTrade("t_old"), makeTrade("t_crash")}, "XAUUSD")));
        // What a killed process leaves: the file and its log, the commit in the log.
        ASSERT_TRUE(QFile::copy(db, db + QStringLiteral(".left")));
        ASSERT_TRUE(QFile::copy(db + QStringLiteral("-wal"), db + QStringLiteral(".left-wal")));
    }
    // The originals go, the -shm index included, so only the copied file and its log are left
    // behind.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(db + suffix);
    }
    ASSERT_TRUE(QFile::rename(db + QStringLiteral(".left"), db));
    ASSERT_TRUE(QFile::rename(db + QStringLiteral(".left-wal"), db + QStringLiteral("-wal")));
    // The log must hold data, or the test would not show that the reader takes commits from it.
    ASSERT_GT(QFileInfo(db + QStringLiteral("-wal")).size(), 0);
    // With the folder unwritable the session must report read-only, yet it still shows t_crash
    // from the log.
    ASSERT_TRUE(setUnwritable(dir, true));

    auto s = std::make_unique<Session>(dir.toStdString());
    EXPECT_TRUE(contains(s->store->status().problem, "Read only: changes are not saved"));
    EXPECT_EQ(tradeIds(s->engine->trades()), (std::vector<std::string>{"t_crash", "t_old"}));
    s.reset();
    // After the mark is lifted, a normal restart must show the same two trades.
    ASSERT_TRUE(setUnwritable(dir, false));
    Session restarted(dir.toStdString());
    EXPECT_EQ(tradeIds(restarted.engine->trades()), (std::vector<std::string>{"t_crash", "t_old"}));
}

#ifdef __linux__
// After one start as root, the user's folder holds a lock file and a store owned by
// root: the user's next start reads the store, takes the lock, and saves (in a copy
// of the store, the original kept aside).
TEST(ProfileStore, LockAndStoreLeftByRootServeTheUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can leave files of root behind";
    }
    // The child process drops to this uid and gid.
    constexpr uid_t user = 65534;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The temporary root is opened up so a process under another uid can reach the profile folder
    // inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString dir = root.filePath(QStringLiteral("profile"));
    {
        Session asRoot(dir.toStdString());
        asRoot.engine->addTrade(makeTrade("t_old"));
    }
    // The folder is the user's; the files in it stay root's, readable by all.
    ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), user, user), 0);

    // Forking keeps the identity change in the child, so the parent stays root for cleanup and for
    // the final restart.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        // The gid is set first, because after setuid the process can no longer change it; exit
        // code 100 marks that failure.
        if (::setgid(user) != 0 || ::setuid(user) != 0) {
            ::_exit(100);
        }
        {
            Session s(dir.toStdString());
            // The bits 1 and 2 combine in the exit code, which the parent's message explains.
            code |= s.engine->trades()->size() == 1 ? 0 : 1;
            s.engine->addTrade(makeTrade("t_new"));
            code |= s.store->status().problem.empty() ? 0 : 2;
        }
        ::_exit(code);
    }
    int status = 0;
    // The child ends with _exit, so it never runs the parent's test teardown; the parent reads its
    // code here.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not restored, 2: not saved";

    // The restart as root must see both trades, so the user's save landed where the next start
    // reads.
    Session restarted(dir.toStdString());
    EXPECT_EQ(tradeIds(restarted.engine->trades()), (std::vector<std::string>{"t_new", "t_old"}));
}
#endif

// A merge takes in the stored records the window lacks; on a clash the window's own
// record stands; nothing is doubled, and a stored selection gives way to the window's.
TEST(ProfileStore, MergeTakesInStoredRecordsTheSessionWins) {
    Trade storedA = makeTrade("t_a");
    storedA.qty = 5;
    Trade sessionA = makeTrade("t_a");
    sessionA.qty = 7;
    Drawing storedD;
    storedD.id = "d_stored";
    storedD.selected = true;
    Drawing sessionD;
    sessionD.id = "d_session";
    sessionD.selected = true;

    Workspace stored;
    // t_old is stored twice and once has extras; t_a clashes with the session's own record, which
    // has qty 7.
    stored.trades = std::vector<Trade>{makeTrade("t_old"), storedA, makeTrade("t_old")};
    stored.drawings = std::vector<Drawing>{storedD};
    stored.extras.trades["t_old"] = ",\"later\":1";
    stored.extras.trades["t_a"] = ",\"later\":2";
    WorkspaceExtras own;
    own.trades["t_a"] = ",\"later\":3";

    // The stored order comes first with session records replacing clashing ones, and then
    // session-only trades: t_old, t_a with qty 7, t_new. addedTrades is 1, because the duplicate
    // t_old counts once.
    const MergedWorkspace m =
        mergeWorkspace({sessionD}, {sessionA, makeTrade("t_new")}, own, stored);
    ASSERT_EQ(m.trades.size(), 3U);
    EXPECT_EQ(m.trades[0].id, "t_old");
    EXPECT_EQ(m.trades[1].id, "t_a");
    EXPECT_EQ(m.trades[1].qty, 7);
    EXPECT_EQ(m.trades[2].id, "t_new");
    EXPECT_EQ(m.addedTrades, 1U);
    ASSERT_EQ(m.drawings.size(), 2U);
    // The stored drawing loses its selection, so only the session's drawing stays selected.
    EXPECT_FALSE(m.drawings[0].isSelected());
    EXPECT_TRUE(m.drawings[1].isSelected());
    EXPECT_EQ(m.addedDrawings, 1U);
    // Extras follow the same rule: the session's own entry wins for t_a, and the stored entry
    // survives for t_old.
    EXPECT_EQ(m.extras.trades.at("t_a"), ",\"later\":3");
    EXPECT_EQ(m.extras.trades.at("t_old"), ",\"later\":1");

    // Nothing stored: the session as it is.
    const MergedWorkspace none = mergeWorkspace({sessionD}, {sessionA}, own, Workspace{});
    EXPECT_EQ(none.trades, std::vector<Trade>{sessionA});
    EXPECT_EQ(none.addedTrades + none.addedDrawings, 0U);
}

}  // namespace
}  // namespace kvale
