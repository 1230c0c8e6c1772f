#include <gtest/gtest.h>

#include <sqlite3.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <random>

#include "core/replay/replay_engine.h"
#include "core/store/profile_lock.h"
#include "core/store/workspace.h"
#include "core/store/workspace_store.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kvale {
namespace {

Trade makeTrade(const std::string& id) {
    Trade t;
    t.id = id;
    t.entryTime = 1700000000;
    t.entryPrice = 2000;
    t.qty = 1;
    return t;
}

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

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every value stored in any SQLite file of the folder, the moved-aside ones included.
std::vector<std::string> allStoredValues(const QString& dir) {
    std::vector<std::string> values;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.sqlite3")}, QDir::Files)) {
        SqliteStore store(QDir(dir).filePath(name).toStdString(), true);
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QDir(dir).filePath(name).toUtf8().constData(), &db,
                            SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT value FROM kv", -1, &stmt, nullptr) == SQLITE_OK) {
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    const auto* text = sqlite3_column_text(stmt, 0);
                    values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
                }
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
    }
    return values;
}

// Makes a file or folder unwritable. Root ignores permission bits, so there the
// immutable attribute stands in for them.
bool setUnwritable(const QString& path, bool on) {
#ifdef __linux__
    if (geteuid() == 0) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
#endif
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

// One start of the program on a data folder: the store and the engine over it.
struct Session {
    explicit Session(const std::string& dir)
        : store(std::make_unique<ProfileStore>(dir)),
          engine(std::make_unique<ReplayEngine>(store.get())) {}
    bool told() const {
        const StoreStatus s = store->status();
        return !s.notice.empty() || !s.problem.empty() || !engine->restoreNotice().empty();
    }
    std::unique_ptr<ProfileStore> store;
    std::unique_ptr<ReplayEngine> engine;
};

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
             EXPECT_TRUE(f.resize(f.size() / 2 + 100));
             return nothing;
         },
         true},
        {"zeroed header",
         [&](const QString&, const QString& db) -> std::function<void()> {
             QByteArray bytes = readAll(db);
             bytes.replace(0, 100, QByteArray(100, '\0'));
             writeAll(db, bytes);
             return nothing;
         },
         true},
        {"random bytes",
         [&](const QString&, const QString& db) -> std::function<void()> {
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
             QDir(dir).removeRecursively();
             writeAll(dir, "someone's notes\n");
             return nothing;
         },
         false},
        {"lock held at start, then released",
         [&](const QString&, const QString& db) -> std::function<void()> {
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
    for (const StoreCase& c : storeCases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString dir = root.filePath(QStringLiteral("com.kvale.backtester"));
        const QString db = QString::fromStdString(workspaceDatabasePath(dir.toStdString()));
        {
            Session first(dir.toStdString());
            ASSERT_FALSE(first.told());
            first.engine->addTrade(makeTrade("t_old"));
        }
        const std::function<void()> release = c.damage(dir, db);
        const QByteArray original = readAll(db);

        std::unique_ptr<Session> damaged;
        ASSERT_NO_FATAL_FAILURE(damaged = std::make_unique<Session>(dir.toStdString()));
        EXPECT_TRUE(damaged->told());
        release();
        damaged->engine->addTrade(makeTrade("t_new"));
        damaged.reset();

        Session restarted(dir.toStdString());
        EXPECT_TRUE(hasTrade(restarted.store->get(workspaceKey), "t_new"));
        EXPECT_TRUE(restarted.store->status().problem.empty()) << restarted.store->status().problem;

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
        Session second(dir);
        EXPECT_TRUE(second.store->readOnlyInstance());
        EXPECT_TRUE(second.store->status().noticeLasts);
        EXPECT_NE(second.store->status().notice.find("already running"), std::string::npos);
        ASSERT_EQ(second.engine->trades()->size(), 1U);  // it shows the saved work
        second.engine->addTrade(makeTrade("t_second"));
        first.engine->addTrade(makeTrade("t_first_again"));
        second.engine->deleteTrade("t_first");
    }
    Session restarted(dir);
    EXPECT_FALSE(restarted.store->readOnlyInstance());
    const auto stored = restarted.store->get(workspaceKey);
    EXPECT_TRUE(hasTrade(stored, "t_first"));
    EXPECT_TRUE(hasTrade(stored, "t_first_again"));
    EXPECT_FALSE(hasTrade(stored, "t_second"));
}

TEST(ProfileStore, LockIsHeldOncePerFolderAndDroppedWithItsHolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string path = profileLockPath(root.path().toStdString());
    auto first = std::make_unique<ProfileLock>(path);
    EXPECT_TRUE(first->held());
    EXPECT_EQ(ProfileLock(path).outcome(), ProfileLock::Outcome::HeldElsewhere);
    first.reset();
    EXPECT_TRUE(ProfileLock(path).held());
    EXPECT_EQ(ProfileLock(root.filePath(QStringLiteral("missing/x.lock")).toStdString()).outcome(),
              ProfileLock::Outcome::Unavailable);
}

TEST(ProfileStore, FailedSavesAreReportedUntilOneSucceeds) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath(QStringLiteral("profile"));
    const QString db = QString::fromStdString(workspaceDatabasePath(dir.toStdString()));
    Session s(dir.toStdString());
    EXPECT_TRUE(s.store->status().problem.empty());

    // Another program takes the file for a while.
    sqlite3* other = nullptr;
    sqlite3_open(db.toUtf8().constData(), &other);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    s.engine->addTrade(makeTrade("t_1"));
    EXPECT_NE(s.store->status().problem.find("in use"), std::string::npos);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    s.engine->addTrade(makeTrade("t_2"));
    EXPECT_TRUE(s.store->status().problem.empty()) << s.store->status().problem;

    // The folder vanishes while the program runs: the next save makes it again.
    QDir(dir).removeRecursively();
    s.engine->addTrade(makeTrade("t_3"));
    EXPECT_TRUE(s.store->status().problem.empty()) << s.store->status().problem;
    Session restarted(dir.toStdString());
    ASSERT_FALSE(restarted.store->readOnlyInstance());
    const auto stored = restarted.store->get(workspaceKey);
    EXPECT_TRUE(hasTrade(stored, "t_1"));
    EXPECT_TRUE(hasTrade(stored, "t_3"));
}

TEST(ProfileStore, NoFolderAtAllIsSaidAndNothingBreaks) {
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
    const std::string damaged =
        serializeWorkspace({}, {makeTrade("t_good"), makeTrade("t_bad")}, "EURUSD");
    std::string text = damaged;
    text.replace(text.rfind("\"qty\":1"), 7, "\"qty\":NaN");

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
    ReplayEngine engine(&failing);
    ASSERT_EQ(failing.values().size(), 2U);
    const auto& [keptKey, kept] = *std::next(failing.values().begin());
    EXPECT_EQ(keptKey.rfind(std::string(workspaceKey) + ".kept-", 0), 0U);
    EXPECT_EQ(kept, text);
    EXPECT_TRUE(hasTrade(failing.get(workspaceKey), "t_good"));

    // A clean document is rewritten without a copy.
    MemoryStore clean;
    clean.set(workspaceKey, damaged);
    ReplayEngine again(&clean);
    EXPECT_TRUE(again.restoreNotice().empty());
    EXPECT_EQ(clean.values().size(), 1U);
}

}  // namespace
}  // namespace kvale
