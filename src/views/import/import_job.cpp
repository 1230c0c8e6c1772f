#include "views/import/import_job.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <system_error>

#ifdef _WIN32
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "core/data/text_decoding.h"

namespace kvale {

// What the worker hands back: a result, or the message of a failure.
struct ImportJob::Answer {
    std::shared_ptr<ImportResult> result;
    QString error;
    QString reason;
    std::shared_ptr<const std::string> text;  // the text parsed, when it was read
};

namespace {

constexpr std::size_t readBlock = std::size_t{1} << 20;

// The longest line an import takes: far beyond any header or row of a price file
// (100,000 named columns are under 1 MB), low enough that a file of one endless line
// is refused before it is read whole and its cells are split.
constexpr std::size_t maxLineBytes = std::size_t{8} << 20;

enum class ReadOutcome { Read, Failed, Stopped, LineTooLong };

// Follows the line lengths of the bytes as they are read into one buffer that never
// moves (its whole size is reserved first). "\n" and "\r" both end a line; in UTF-16
// a stray 0x0A byte only shortens a line, never lengthens it.
class LineWatch {
public:
    /// Takes the `n` bytes at `p`, which follow in memory those taken before. False
    /// once a line has grown beyond `maxLineBytes`.
    bool take(const char* p, std::size_t n) {
        const char* end = p + n;
        while (p < end) {
            const auto* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            const char* stop = nl != nullptr ? nl : end;
            if (!segment(p, stop)) {
                return false;
            }
            if (nl != nullptr) {
                run_ = 0;
                p = nl + 1;
            } else {
                p = end;
            }
        }
        return true;
    }

private:
    bool segment(const char* p, const char* stop) {
        const auto length = static_cast<std::size_t>(stop - p);
        if (run_ + length <= maxLineBytes) {
            run_ += length;  // the usual case: no need to look for a lone "\r"
            return true;
        }
        // Long without a "\n": a lone "\r" (old Mac files) may end lines in it. The
        // run began in bytes already taken, which are still in place before `p`.
        const char* from = p - run_;
        const char* q = stop;
        while (q > from && q[-1] != '\r') {
            --q;
        }
        run_ = static_cast<std::size_t>(stop - q);
        return run_ <= maxLineBytes;
    }

    std::size_t run_ = 0;
};

// Reads a regular file whole, as bytes, no more than the size it had when opened (a
// file that keeps growing cannot exhaust memory). Anything else — a pipe, which
// would block until a writer comes, a device, a folder — fails without reading.
#ifdef _WIN32
template <typename Live>
ReadOutcome readRegularFile(const QString& path, std::string& bytes, LineWatch& lines,
                            const std::stop_token& stop, Live& live) {
    std::FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(path.utf16()), L"rb");
    if (file == nullptr) {
        return ReadOutcome::Failed;
    }
    struct _stat64 info {};
    if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG ||
        static_cast<unsigned long long>(info.st_size) > bytes.max_size()) {
        std::fclose(file);
        return ReadOutcome::Failed;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    live.fileBytes.store(size, std::memory_order_relaxed);
    // Reserved, not filled: memory is taken only as far as the file is read.
    bytes.reserve(size);
    std::size_t got = 0;
    bool tooLong = false;
    while (got < size && !stop.stop_requested()) {
        const std::size_t want = std::min(readBlock, size - got);
        bytes.resize(got + want);
        const std::size_t n = std::fread(bytes.data() + got, 1, want, file);
        if (n == 0) {
            break;
        }
        if (!lines.take(bytes.data() + got, n)) {
            tooLong = true;
            break;
        }
        got += n;
        live.readBytes.store(got, std::memory_order_relaxed);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    bytes.resize(got);
    if (stop.stop_requested()) {
        return ReadOutcome::Stopped;
    }
    if (tooLong) {
        return ReadOutcome::LineTooLong;
    }
    return failed ? ReadOutcome::Failed : ReadOutcome::Read;
}
#else
template <typename Live>
ReadOutcome readRegularFile(const QString& path, std::string& bytes, LineWatch& lines,
                            const std::stop_token& stop, Live& live) {
    // O_NONBLOCK: opening a pipe must not wait for a writer; the type is checked next.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return ReadOutcome::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) > bytes.max_size()) {
        ::close(fd);
        return ReadOutcome::Failed;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    live.fileBytes.store(size, std::memory_order_relaxed);
    // Reserved, not filled: memory is taken only as far as the file is read.
    bytes.reserve(size);
    std::size_t got = 0;
    bool failed = false;
    bool tooLong = false;
    while (got < size && !stop.stop_requested()) {
        const std::size_t want = std::min(readBlock, size - got);
        bytes.resize(got + want);
        const ssize_t n = ::read(fd, bytes.data() + got, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) {
            break;  // the file shrank while being read
        }
        if (!lines.take(bytes.data() + got, static_cast<std::size_t>(n))) {
            tooLong = true;
            break;
        }
        got += static_cast<std::size_t>(n);
        live.readBytes.store(got, std::memory_order_relaxed);
    }
    ::close(fd);
    bytes.resize(got);
    if (stop.stop_requested()) {
        return ReadOutcome::Stopped;
    }
    if (tooLong) {
        return ReadOutcome::LineTooLong;
    }
    return failed ? ReadOutcome::Failed : ReadOutcome::Read;
}
#endif

}  // namespace

ImportJob::ImportJob(QObject* parent) : QObject(parent), parser_(&parseCsvWithProgress) {}

namespace {

// The parser's answer as the job keeps it. The text goes with the answer only when the
// preview may ask to read it again in another zone: files whose times carry their own
// zone never do.
template <typename Answer>
void takeParsed(std::variant<ImportResult, ParseError>&& parsed, Answer& answer,
                const std::shared_ptr<const std::string>& text) {
    if (auto* error = std::get_if<ParseError>(&parsed)) {
        answer.error = QString::fromStdString(error->error);
        answer.reason = QString::fromStdString(error->reason);
        return;
    }
    answer.result = std::make_shared<ImportResult>(std::move(std::get<ImportResult>(parsed)));
    if (answer.result->zones == ImportResult::Zones::Zoneless) {
        answer.text = text;
    }
}

}  // namespace

double ImportJob::Progress::share() const {
    if (fileBytes == 0) {
        return 0;
    }
    // Reading is the first half, parsing the second; the parse's count is of the rows'
    // text, about the file's size, and is held to it.
    const double read = static_cast<double>(std::min(readBytes, fileBytes));
    const double parsed = static_cast<double>(std::min(parsedBytes, fileBytes));
    return (read + parsed) / (2.0 * static_cast<double>(fileBytes));
}

ImportJob::Progress ImportJob::progress() const {
    Progress p;
    if (!live_) {
        return p;
    }
    p.fileBytes = live_->fileBytes.load(std::memory_order_relaxed);
    p.readBytes = live_->readBytes.load(std::memory_order_relaxed);
    p.parsedBytes = live_->parse.bytes.load(std::memory_order_relaxed);
    p.rows = live_->parse.rows.load(std::memory_order_relaxed);
    p.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - live_->started)
                      .count();
    return p;
}

void ImportJob::setParser(StoppableParser parser) {
    parser_ = [parser = std::move(parser)](
                  std::string_view text, std::string_view name, const std::stop_token& stop,
                  ParseProgress*, const ParseOptions&) { return parser(text, name, stop); };
}

ImportJob::~ImportJob() {
    for (Worker& w : workers_) {
        w.thread.request_stop();
    }
    // Each jthread joins as it goes; its answer, if already posted to this object,
    // is discarded with the object.
    workers_.clear();
}

void ImportJob::setParser(Parser parser) {
    parser_ = [parser = std::move(parser)](std::string_view text, std::string_view name,
                                           const std::stop_token&, ParseProgress*,
                                           const ParseOptions&) { return parser(text, name); };
}

void ImportJob::stopWorkers() {
    for (Worker& w : workers_) {
        w.thread.request_stop();
    }
    std::erase_if(workers_, [](const Worker& w) { return w.done->load(); });
}

void ImportJob::parse(const QString& path) {
    text_.reset();
    filename_ = QFileInfo(path).fileName().toStdString();
    launch(std::make_shared<Live>(), [path, filename = filename_, parser = parser_](
                                         Answer& answer, const std::stop_token& stop, Live& live) {
        std::string bytes;
        LineWatch lines;
        const ReadOutcome read = readRegularFile(path, bytes, lines, stop, live);
        if (read == ReadOutcome::Failed) {
            answer.error = readFailed;
        } else if (read == ReadOutcome::LineTooLong) {
            answer.error = readFailed;
            answer.reason = QStringLiteral(
                                "A line is longer than %1 MB, more than any price file "
                                "holds; the rest of the file was not read.")
                                .arg(maxLineBytes >> 20);
        } else if (read == ReadOutcome::Read) {
            auto text = std::make_shared<const std::string>(decodeText(std::move(bytes), stop));
            // Cancelled while decoding: the parse would only be dropped.
            if (!stop.stop_requested()) {
                takeParsed(parser(*text, filename, stop, &live.parse, ParseOptions{}), answer,
                           text);
                // The header and the notes above it count too: the parse is done.
                live.parse.bytes.store(live.fileBytes.load(std::memory_order_relaxed),
                                       std::memory_order_relaxed);
            }
        }
    });
}

void ImportJob::launch(const std::shared_ptr<Live>& live, Work body) {
    loading_ = true;
    error_.reset();
    errorReason_.clear();
    result_.reset();
    const std::uint64_t generation = ++generation_;
    // An older parse still running is superseded: its answer would be dropped anyway.
    stopWorkers();
    auto done = std::make_shared<std::atomic<bool>>(false);
    live_ = live;
    // The worker shares nothing but this object's address, used only to post the
    // answer back: the object joins its workers before it goes away.
    auto work = [this, body = std::move(body), generation, done,
                 live](const std::stop_token& stop) {
        auto answer = std::make_shared<Answer>();
        try {
            body(*answer, stop, *live);
        } catch (...) {
            // Memory exhaustion included: the program goes on without this import.
            answer->result.reset();
            answer->text.reset();
            answer->error = workerFailed;
        }
        if (!stop.stop_requested()) {
            QMetaObject::invokeMethod(
                this, [this, generation, answer] { apply(generation, answer); },
                Qt::QueuedConnection);
        }
        done->store(true);
    };
    if (!start(std::move(work), std::move(done))) {
        loading_ = false;
        error_ = startFailed;
    }
    emit changed();
}

bool ImportJob::start(std::function<void(const std::stop_token&)> work,
                      std::shared_ptr<std::atomic<bool>> done) {
    try {
        if (failNextStart_) {
            failNextStart_ = false;
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        workers_.push_back(Worker{std::jthread(std::move(work)), std::move(done)});
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void ImportJob::reparse(const ParseOptions& options) {
    if (!text_) {
        return;
    }
    auto live = std::make_shared<Live>();
    live->fileBytes = live->readBytes = text_->size();
    launch(live, [text = text_, filename = filename_, parser = parser_, options](
                     Answer& answer, const std::stop_token& stop, Live& live) {
        takeParsed(parser(*text, filename, stop, &live.parse, options), answer, text);
    });
}

void ImportJob::apply(std::uint64_t generation, const std::shared_ptr<Answer>& answer) {
    std::erase_if(workers_, [](const Worker& w) { return w.done->load(); });
    // The answer of a parse that a newer one replaced is dropped.
    if (generation != generation_) {
        return;
    }
    loading_ = false;
    if (answer->text) {
        text_ = std::move(answer->text);
    }
    if (answer->result) {
        result_ = std::move(answer->result);
        error_.reset();
        errorReason_.clear();
    } else {
        error_ = answer->error;
        errorReason_ = answer->reason;
    }
    emit changed();
}

void ImportJob::reset() {
    text_.reset();
    result_.reset();
    error_.reset();
    errorReason_.clear();
    emit changed();
}

void ImportJob::cancel() {
    text_.reset();
    ++generation_;
    stopWorkers();
    loading_ = false;
    result_.reset();
    error_.reset();
    errorReason_.clear();
    emit changed();
}

}  // namespace kvale
