// The state of the current CSV import, parsed on a worker thread the job owns.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/data/csv_import.h"

namespace kvale {

/// Loading flag, result and error of the last import. `parse` returns at once; the
/// answer arrives later on the user-interface thread and `changed` is emitted. The
/// job owns its workers: destroying it stops a parse still running and waits for it,
/// which takes a moment at most (the reader and the parser check between blocks).
class ImportJob : public QObject {
    Q_OBJECT
public:
    using Parser =
        std::function<std::variant<ImportResult, ParseError>(std::string_view, std::string_view)>;
    using StoppableParser = std::function<std::variant<ImportResult, ParseError>(
        std::string_view, std::string_view, std::stop_token)>;

    static inline const QString readFailed = QStringLiteral("Failed to read file.");
    static inline const QString startFailed = QStringLiteral("Failed to start parser worker.");
    static inline const QString workerFailed = QStringLiteral("Worker failed to parse the file.");

    explicit ImportJob(QObject* parent = nullptr);
    ~ImportJob() override;

    /// Starts an import of the file at `path`: clears result and error, sets loading.
    /// Only a regular file is read (a pipe, a device or a folder fails to read).
    void parse(const QString& path);
    /// Reads the file of the last successful parse again, from the text kept in memory,
    /// with `options` (the zone of zone-less times); nothing without such a file.
    void reparse(const ParseOptions& options);
    /// Clears result and error and lets go of the kept text; a running parse goes on and
    /// its answer is still stored.
    void reset();
    /// Clears result, error and loading and stops a running parse, whose answer is
    /// dropped: the preview was closed.
    void cancel();

    bool loading() const { return loading_; }
    /// The last successful answer; shared so the preview can read it while the owner
    /// hands its candles on without a copy.
    const std::shared_ptr<ImportResult>& result() const { return result_; }
    const std::optional<QString>& error() const { return error_; }
    /// Why the last import failed, where the parser could tell (empty otherwise).
    const QString& errorReason() const { return errorReason_; }

    /// How far the running import is. The share grows from 0 to 1 over reading the
    /// file and then parsing it, and never goes back.
    struct Progress {
        std::size_t fileBytes = 0;
        std::size_t readBytes = 0;
        std::size_t parsedBytes = 0;
        std::size_t rows = 0;
        std::int64_t elapsedMs = 0;
        double share() const;
    };
    /// Read by the preview a few times a second while loading; the last parse's final
    /// counts once it is done, zeros before any.
    Progress progress() const;

    /// Replaces the parser (tests use it to simulate failures inside the worker).
    void setParser(Parser parser);
    void setParser(StoppableParser parser);
    /// Makes the next `parse` fail to start its worker (tests).
    void failNextStart() { failNextStart_ = true; }

signals:
    void changed();

private:
    using ProgressParser = std::function<std::variant<ImportResult, ParseError>(
        std::string_view, std::string_view, std::stop_token, ParseProgress*, const ParseOptions&)>;
    // What the worker publishes as it goes; a new one for every parse.
    struct Live {
        std::atomic<std::size_t> fileBytes{0};
        std::atomic<std::size_t> readBytes{0};
        ParseProgress parse;
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    };
    struct Answer;
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void apply(std::uint64_t generation, const std::shared_ptr<Answer>& answer);
    /// What a worker does for one parse: fills the answer, reading and parsing.
    using Work = std::function<void(Answer&, const std::stop_token&, Live&)>;
    /// Starts `body` on a worker as a new parse: clears the result and error, sets
    /// loading, supersedes an older parse and posts the answer back.
    void launch(const std::shared_ptr<Live>& live, Work body);
    /// Starts `work` on a worker of its own; false when none could be started.
    bool start(std::function<void(const std::stop_token&)> work,
               std::shared_ptr<std::atomic<bool>> done);
    /// Asks every running worker to stop and joins those that have finished.
    void stopWorkers();

    bool loading_ = false;
    std::shared_ptr<ImportResult> result_;
    std::optional<QString> error_;
    QString errorReason_;
    std::uint64_t generation_ = 0;
    ProgressParser parser_;
    std::shared_ptr<Live> live_;
    bool failNextStart_ = false;
    std::vector<Worker> workers_;
    // The decoded text and name of the last file read, for reading it again.
    std::shared_ptr<const std::string> text_;
    std::string filename_;
};

}  // namespace kvale
