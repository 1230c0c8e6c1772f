#include "core/store/workspace.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace kvale {

namespace {

using Json = nlohmann::ordered_json;

// The document is five levels deep; anything far deeper is damage, and refusing it
// before parsing keeps hostile input away from the recursive parts of the library.
constexpr int maxNesting = 64;

bool nestedTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > maxNesting) {
                    return true;
                }
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

// --- writing ---------------------------------------------------------------------------
//
// The document is written straight into one string: it is saved on every pointer
// movement of a drag, and building a JSON tree first costs several times as much.
// The text is what nlohmann's dump(-1, ' ', false, replace) gives for the same values,
// except that a whole double may lack its ".0".

class Writer {
public:
    explicit Writer(std::size_t capacity) { out_.reserve(capacity); }

    void raw(std::string_view s) { out_.append(s); }

    void integer(std::int64_t v) {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, res.ptr);
    }

    // Non-finite values have no JSON form: null, which the reader treats like a value
    // of the wrong type.
    void number(double v) {
        if (!std::isfinite(v)) {
            out_.append("null");
            return;
        }
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, res.ptr);
    }

    void boolean(bool v) { out_.append(v ? "true" : "false"); }

    // Escapes what JSON requires and replaces each maximal invalid UTF-8 subpart with
    // U+FFFD, so any bytes make a valid document.
    void string(std::string_view s) {
        out_.push_back('"');
        const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        std::size_t i = 0;
        while (i < n) {
            std::size_t run = i;
            while (run < n && bytes[run] >= 0x20 && bytes[run] < 0x80 && bytes[run] != '"' &&
                   bytes[run] != '\\') {
                ++run;
            }
            out_.append(s.data() + i, run - i);
            i = run;
            if (i == n) {
                break;
            }
            const unsigned char c = bytes[i];
            if (c < 0x80) {
                escape(c);
                ++i;
                continue;
            }
            const std::size_t len = validSequence(bytes + i, n - i);
            if (len == 0) {
                out_.append("\xEF\xBF\xBD");
                i += invalidPrefix(bytes + i, n - i);
            } else {
                out_.append(s.data() + i, len);
                i += len;
            }
        }
        out_.push_back('"');
    }

    std::string take() { return std::move(out_); }

private:
    void escape(unsigned char c) {
        switch (c) {
            case '"':
                out_.append("\\\"");
                return;
            case '\\':
                out_.append("\\\\");
                return;
            case '\b':
                out_.append("\\b");
                return;
            case '\f':
                out_.append("\\f");
                return;
            case '\n':
                out_.append("\\n");
                return;
            case '\r':
                out_.append("\\r");
                return;
            case '\t':
                out_.append("\\t");
                return;
            default: {
                constexpr char hex[] = "0123456789abcdef";
                const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
                out_.append(u, sizeof u);
                return;
            }
        }
    }

    // The allowed range of the second byte after a lead byte, and the sequence length
    // (Unicode table 3-7); length 0 for bytes that never start a sequence.
    struct Lead {
        std::size_t length;
        unsigned char lo;
        unsigned char hi;
    };
    static Lead leadOf(unsigned char c) {
        if (c >= 0xC2 && c <= 0xDF) {
            return {2, 0x80, 0xBF};
        }
        if (c == 0xE0) {
            return {3, 0xA0, 0xBF};
        }
        if (c == 0xED) {
            return {3, 0x80, 0x9F};
        }
        if (c >= 0xE1 && c <= 0xEF) {
            return {3, 0x80, 0xBF};
        }
        if (c == 0xF0) {
            return {4, 0x90, 0xBF};
        }
        if (c >= 0xF1 && c <= 0xF3) {
            return {4, 0x80, 0xBF};
        }
        if (c == 0xF4) {
            return {4, 0x80, 0x8F};
        }
        return {0, 0, 0};
    }

    // How many bytes form a valid prefix of a sequence at `p` (at least 1).
    static std::size_t invalidPrefix(const unsigned char* p, std::size_t n) {
        const Lead lead = leadOf(p[0]);
        if (lead.length == 0 || n < 2 || p[1] < lead.lo || p[1] > lead.hi) {
            return 1;
        }
        std::size_t k = 2;
        while (k < lead.length && k < n && p[k] >= 0x80 && p[k] <= 0xBF) {
            ++k;
        }
        return k;
    }

    // The length of the well-formed sequence at `p`, or 0.
    static std::size_t validSequence(const unsigned char* p, std::size_t n) {
        const Lead lead = leadOf(p[0]);
        if (lead.length == 0 || n < lead.length || p[1] < lead.lo || p[1] > lead.hi) {
            return 0;
        }
        for (std::size_t k = 2; k < lead.length; ++k) {
            if (p[k] < 0x80 || p[k] > 0xBF) {
                return 0;
            }
        }
        return lead.length;
    }

    std::string out_;
};

void writeDrawing(Writer& w, const Drawing& d) {
    w.raw("{\"id\":");
    w.string(d.id);
    w.raw(",\"tool\":");
    w.string(drawingToolId(d.tool));
    w.raw(",\"color\":");
    w.string(d.color);
    w.raw(",\"width\":");
    w.number(d.width);
    w.raw(",\"points\":[");
    for (std::size_t i = 0; i < d.points.size(); ++i) {
        w.raw(i == 0 ? "{\"t\":" : ",{\"t\":");
        w.integer(d.points[i].t);
        w.raw(",\"p\":");
        w.number(d.points[i].p);
        w.raw("}");
    }
    w.raw("]");
    if (d.text) {
        w.raw(",\"text\":");
        w.string(*d.text);
    }
    if (d.fontSize) {
        w.raw(",\"fontSize\":");
        w.number(*d.fontSize);
    }
    if (d.fibLevels) {
        w.raw(",\"fibLevels\":[");
        for (std::size_t i = 0; i < d.fibLevels->size(); ++i) {
            const FibLevel& level = (*d.fibLevels)[i];
            w.raw(i == 0 ? "{\"level\":" : ",{\"level\":");
            w.number(level.level);
            w.raw(",\"color\":");
            w.string(level.color);
            w.raw("}");
        }
        w.raw("]");
    }
    if (d.selected) {
        w.raw(",\"_selected\":");
        w.boolean(*d.selected);
    }
    w.raw("}");
}

void writeOptional(Writer& w, std::string_view key, const std::optional<double>& v) {
    if (v) {
        w.raw(key);
        w.number(*v);
    }
}

void writeTrade(Writer& w, const Trade& t) {
    w.raw("{\"id\":");
    w.string(t.id);
    w.raw(",\"side\":");
    w.string(tradeSideId(t.side));
    w.raw(",\"orderType\":");
    w.string(orderTypeId(t.orderType));
    w.raw(",\"status\":");
    w.string(tradeStatusId(t.status));
    w.raw(",\"entryTime\":");
    w.integer(t.entryTime);
    w.raw(",\"entryPrice\":");
    w.number(t.entryPrice);
    writeOptional(w, ",\"stopLoss\":", t.stopLoss);
    writeOptional(w, ",\"takeProfit\":", t.takeProfit);
    w.raw(",\"qty\":");
    w.number(t.qty);
    if (t.exitTime) {
        w.raw(",\"exitTime\":");
        w.integer(*t.exitTime);
    }
    writeOptional(w, ",\"exitPrice\":", t.exitPrice);
    writeOptional(w, ",\"pnl\":", t.pnl);
    w.raw("}");
}

// --- reading ---------------------------------------------------------------------------
//
// A record is dropped when a field it cannot do without is missing or of the wrong
// type: a drawing's id, tool (one that makes drawings) and points (at least one
// usable point); a trade's id, side, orderType, status, entryTime, entryPrice and
// qty. An optional field of the wrong type is left out and the record kept; so are a
// drawing's color and width, which fall back to their defaults.

const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> finiteNumber(const Json* v) {
    if (v == nullptr || !v->is_number()) {
        return std::nullopt;
    }
    const double d = v->get<double>();
    if (!std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

// 2^63 exactly; doubles in [-2^63, 2^63) convert to int64 without overflow.
constexpr double int64Limit = 9223372036854775808.0;

std::optional<std::int64_t> doubleToInt64(double d) {
    if (!std::isfinite(d) || d < -int64Limit || d >= int64Limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

// An integer, or a number with an integral value, that fits int64. `floorFraction`
// accepts a fractional value by rounding it down (anchors written by hand as 40.5).
std::optional<std::int64_t> integerNumber(const Json* v, bool floorFraction) {
    if (v == nullptr) {
        return std::nullopt;
    }
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) {
        return v->get<std::int64_t>();
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        const double whole = std::floor(d);
        if (whole != d && !floorFraction) {
            return std::nullopt;
        }
        return doubleToInt64(whole);
    }
    return std::nullopt;
}

const std::string* stringMember(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::optional<Drawing> readDrawing(const Json& o) {
    if (!o.is_object()) {
        return std::nullopt;
    }
    const std::string* id = stringMember(o, "id");
    const std::string* toolId = stringMember(o, "tool");
    const Json* points = member(o, "points");
    if (id == nullptr || toolId == nullptr || points == nullptr || !points->is_array()) {
        return std::nullopt;
    }
    const auto tool = drawingToolFromId(*toolId);
    // Cursor, crosshair and eraser are tools, never kinds of drawing.
    if (!tool || *tool == DrawingTool::Cursor || *tool == DrawingTool::Crosshair ||
        *tool == DrawingTool::Eraser) {
        return std::nullopt;
    }
    Drawing d;
    d.id = *id;
    d.tool = *tool;
    d.points.reserve(points->size());
    for (const auto& pt : *points) {
        if (!pt.is_object()) {
            continue;
        }
        const auto t = integerNumber(member(pt, "t"), true);
        const auto p = finiteNumber(member(pt, "p"));
        if (t && p) {
            d.points.push_back(DrawingPoint{*t, *p});
        }
    }
    if (d.points.empty()) {
        return std::nullopt;
    }
    if (const std::string* color = stringMember(o, "color")) {
        d.color = *color;
    }
    if (const auto width = finiteNumber(member(o, "width"))) {
        d.width = *width;
    }
    if (const std::string* text = stringMember(o, "text")) {
        d.text = *text;
    }
    d.fontSize = finiteNumber(member(o, "fontSize"));
    if (const Json* levels = member(o, "fibLevels"); levels != nullptr && levels->is_array()) {
        std::vector<FibLevel> kept;
        for (const auto& l : *levels) {
            if (!l.is_object()) {
                continue;
            }
            const auto level = finiteNumber(member(l, "level"));
            if (!level) {
                continue;
            }
            const std::string* color = stringMember(l, "color");
            kept.push_back(FibLevel{*level, color != nullptr ? *color : std::string()});
        }
        d.fibLevels = std::move(kept);
    }
    if (const Json* selected = member(o, "_selected");
        selected != nullptr && selected->is_boolean()) {
        d.selected = selected->get<bool>();
    }
    return d;
}

std::optional<Trade> readTrade(const Json& o) {
    if (!o.is_object()) {
        return std::nullopt;
    }
    const std::string* id = stringMember(o, "id");
    const std::string* side = stringMember(o, "side");
    const std::string* orderType = stringMember(o, "orderType");
    const std::string* status = stringMember(o, "status");
    if (id == nullptr || side == nullptr || orderType == nullptr || status == nullptr) {
        return std::nullopt;
    }
    const auto sideValue = tradeSideFromId(*side);
    const auto typeValue = orderTypeFromId(*orderType);
    const auto statusValue = tradeStatusFromId(*status);
    const auto entryTime = integerNumber(member(o, "entryTime"), false);
    const auto entryPrice = finiteNumber(member(o, "entryPrice"));
    const auto qty = finiteNumber(member(o, "qty"));
    if (!sideValue || !typeValue || !statusValue || !entryTime || !entryPrice || !qty) {
        return std::nullopt;
    }
    Trade t;
    t.id = *id;
    t.side = *sideValue;
    t.orderType = *typeValue;
    t.status = *statusValue;
    t.entryTime = *entryTime;
    t.entryPrice = *entryPrice;
    t.stopLoss = finiteNumber(member(o, "stopLoss"));
    t.takeProfit = finiteNumber(member(o, "takeProfit"));
    t.qty = *qty;
    t.exitTime = integerNumber(member(o, "exitTime"), false);
    t.exitPrice = finiteNumber(member(o, "exitPrice"));
    t.pnl = finiteNumber(member(o, "pnl"));
    return t;
}

template <typename T, typename Read>
std::optional<std::vector<T>> readList(const Json& doc, const char* key, Read read) {
    const Json* list = member(doc, key);
    if (list == nullptr || !list->is_array()) {
        return std::nullopt;
    }
    std::vector<T> out;
    out.reserve(list->size());
    for (const auto& element : *list) {
        if (auto record = read(element)) {
            out.push_back(std::move(*record));
        }
    }
    return out;
}

}  // namespace

std::string serializeWorkspace(const std::vector<Drawing>& drawings,
                               const std::vector<Trade>& trades, std::string_view instrument) {
    std::size_t capacity = 64 + instrument.size() + trades.size() * 256;
    for (const auto& d : drawings) {
        capacity += 128 + d.points.size() * 40;
    }
    Writer w(capacity);
    w.raw("{\"drawings\":[");
    for (std::size_t i = 0; i < drawings.size(); ++i) {
        if (i != 0) {
            w.raw(",");
        }
        writeDrawing(w, drawings[i]);
    }
    w.raw("],\"trades\":[");
    for (std::size_t i = 0; i < trades.size(); ++i) {
        if (i != 0) {
            w.raw(",");
        }
        writeTrade(w, trades[i]);
    }
    w.raw("],\"instrument\":");
    w.string(instrument);
    w.raw("}");
    return w.take();
}

std::optional<Workspace> parseWorkspace(std::string_view text) {
    if (nestedTooDeep(text)) {
        return std::nullopt;
    }
    try {
        const Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) {
            return std::nullopt;
        }
        Workspace ws;
        ws.drawings = readList<Drawing>(doc, "drawings", readDrawing);
        ws.trades = readList<Trade>(doc, "trades", readTrade);
        if (const std::string* instrument = stringMember(doc, "instrument")) {
            ws.instrument = *instrument;
        }
        return ws;
    } catch (...) {
        // Only memory exhaustion gets here; an unreadable document restores nothing.
        return std::nullopt;
    }
}

}  // namespace kvale
