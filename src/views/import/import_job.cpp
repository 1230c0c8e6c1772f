#include "views/import/import_job.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cstdio>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "core/data/text_decoding.h"

namespace kvale {

// What the worker hands back: a result, or the message of a failure.
struct ImportJob::Answer {
    std::shared_ptr<ImportResult> result;
    QString error;
};

namespace {

// Reads the whole file as bytes; false when it cannot be opened or read.
bool readWholeFile(const QString& path, std::string& bytes) {
    std::FILE* file = nullptr;
#ifdef _WIN32
    file = _wfopen(reinterpret_cast<const wchar_t*>(path.utf16()), L"rb");
#else
    file = std::fopen(QFile::encodeName(path).constData(), "rb");
#endif
    if (file == nullptr) {
        return false;
    }
    bool ok = true;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0) {
            bytes.reserve(static_cast<std::size_t>(size));
        }
        std::rewind(file);
    }
    char buffer[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        bytes.append(buffer, n);
        if (n < sizeof buffer) {
            ok = std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    return ok;
}

}  // namespace

ImportJob::ImportJob(QObject* parent) : QObject(parent), parser_(&parseCsv) {}

ImportJob::~ImportJob() = default;

void ImportJob::parse(const QString& path) {
    loading_ = true;
    error_.reset();
    result_.reset();
    const std::uint64_t generation = ++generation_;

    const std::string filename = QFileInfo(path).fileName().toStdString();
    Parser parser = parser_;
    QPointer<ImportJob> self(this);
    // The worker shares nothing: it gets the path, name and parser by value and
    // answers once through the event loop of the user-interface thread.
    auto work = [self, path, filename, parser, generation] {
        auto answer = std::make_shared<Answer>();
        try {
            std::string bytes;
            if (!readWholeFile(path, bytes)) {
                answer->error = readFailed;
            } else {
                const std::string text = decodeText(std::move(bytes));
                auto parsed = parser(text, filename);
                if (auto* error = std::get_if<ParseError>(&parsed)) {
                    answer->error = QString::fromStdString(error->error);
                } else {
                    answer->result =
                        std::make_shared<ImportResult>(std::move(std::get<ImportResult>(parsed)));
                }
            }
        } catch (...) {
            // Memory exhaustion included: the program goes on without this import.
            answer->result.reset();
            answer->error = workerFailed;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, answer] {
                if (self) {
                    self->apply(generation, answer);
                }
            },
            Qt::QueuedConnection);
    };

    try {
        if (failNextStart_) {
            failNextStart_ = false;
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        std::thread(std::move(work)).detach();
    } catch (const std::exception&) {
        loading_ = false;
        error_ = startFailed;
    }
    emit changed();
}

void ImportJob::apply(std::uint64_t generation, std::shared_ptr<Answer> answer) {
    // The answer of a parse that a newer one replaced is dropped.
    if (generation != generation_) {
        return;
    }
    loading_ = false;
    if (answer->result) {
        result_ = std::move(answer->result);
        error_.reset();
    } else {
        error_ = answer->error;
    }
    emit changed();
}

void ImportJob::reset() {
    result_.reset();
    error_.reset();
    emit changed();
}

}  // namespace kvale
