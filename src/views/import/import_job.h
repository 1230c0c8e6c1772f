// The state of the current CSV import, parsed on a background thread.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "core/data/csv_import.h"

namespace kvale {

/// Loading flag, result and error of the last import. `parse` returns at once; the
/// answer arrives later on the user-interface thread and `changed` is emitted.
class ImportJob : public QObject {
    Q_OBJECT
public:
    using Parser =
        std::function<std::variant<ImportResult, ParseError>(std::string_view, std::string_view)>;

    static inline const QString readFailed = QStringLiteral("Failed to read file.");
    static inline const QString startFailed = QStringLiteral("Failed to start parser worker.");
    static inline const QString workerFailed = QStringLiteral("Worker failed to parse the file.");

    explicit ImportJob(QObject* parent = nullptr);
    ~ImportJob() override;

    /// Starts an import of the file at `path`: clears result and error, sets loading.
    void parse(const QString& path);
    /// Clears result and error; a running parse goes on and its answer is still stored.
    void reset();

    bool loading() const { return loading_; }
    /// The last successful answer; shared so the preview can read it while the owner
    /// hands its candles on without a copy.
    const std::shared_ptr<ImportResult>& result() const { return result_; }
    const std::optional<QString>& error() const { return error_; }

    /// Replaces the parser (tests use it to simulate failures inside the worker).
    void setParser(Parser parser) { parser_ = std::move(parser); }
    /// Makes the next `parse` fail to start its worker (tests).
    void failNextStart() { failNextStart_ = true; }

signals:
    void changed();

private:
    struct Answer;
    void apply(std::uint64_t generation, std::shared_ptr<Answer> answer);

    bool loading_ = false;
    std::shared_ptr<ImportResult> result_;
    std::optional<QString> error_;
    std::uint64_t generation_ = 0;
    Parser parser_;
    bool failNextStart_ = false;
};

}  // namespace kvale
