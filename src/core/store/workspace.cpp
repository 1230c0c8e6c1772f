#include "core/store/workspace.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace kvale {

namespace {

using Json = nlohmann::ordered_json;

// The document is five levels deep; anything far deeper is damage, and refusing it
// before parsing keeps hostile input away from the recursive parts of the library.
constexpr int maxNesting = 64;

bool nestedTooDeep(std::string_view text, int maxNesting) {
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

    // Non-finite values have no JSON form; a text keeps them (null would read back as
    // "absent" and lose, say, the P&L of a closed trade).
    void number(double v) {
        if (!std::isfinite(v)) {
            out_.append(std::isnan(v) ? "\"NaN\"" : v > 0 ? "\"Infinity\"" : "\"-Infinity\"");
            return;
        }
        // "-0" would read back as the integer 0 and lose its sign; the fraction keeps
        // it a double, so what is read is written again to the same text.
        if (v == 0 && std::signbit(v)) {
            out_.append("-0.0");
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

// Appends the unknown members kept for record `id`, if any.
void writeExtras(Writer& w, const std::map<std::string, std::string, std::less<>>* extras,
                 const std::string& id) {
    if (extras == nullptr || extras->empty()) {
        return;
    }
    if (const auto it = extras->find(id); it != extras->end()) {
        w.raw(it->second);
    }
}

// --- reading ---------------------------------------------------------------------------
//
// A record is dropped when a field it cannot do without is missing or of the wrong
// type: a drawing's id, tool (one that makes drawings) and points (at least one
// usable point); a trade's id, side, orderType, status, entryTime, entryPrice and
// qty. An optional field of the wrong type is left out and the record kept; so are a
// drawing's color and width, which fall back to their defaults. Whatever is left out
// or corrected marks the document lossy, so that its text is kept before a rewrite.

const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A number, or one of the texts the writer uses for values JSON cannot hold.
std::optional<double> numberValue(const Json* v) {
    if (v == nullptr) {
        return std::nullopt;
    }
    if (v->is_number()) {
        return v->get<double>();
    }
    if (v->is_string()) {
        const auto& s = v->get_ref<const std::string&>();
        if (s == "NaN") {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (s == "Infinity") {
            return std::numeric_limits<double>::infinity();
        }
        if (s == "-Infinity") {
            return -std::numeric_limits<double>::infinity();
        }
    }
    return std::nullopt;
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
std::optional<std::int64_t> integerNumber(const Json* v, bool floorFraction, bool& lossy) {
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
        if (whole != d) {
            if (!floorFraction) {
                return std::nullopt;
            }
            lossy = true;
        }
        return doubleToInt64(whole);
    }
    return std::nullopt;
}

const std::string* stringMember(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// An optional member `v` read as `value`: absent is fine, present and unusable is a loss.
template <typename T>
std::optional<T> optionalMember(const Json* v, std::optional<T> value, bool& lossy) {
    if (!value && v != nullptr) {
        lossy = true;
    }
    return value;
}

template <typename T>
std::optional<T> optionalMember(const Json& o, const char* key, std::optional<T> value,
                                bool& lossy) {
    return optionalMember(member(o, key), std::move(value), lossy);
}

std::string dumpMember(const std::string& key, const Json& value) {
    return "," + Json(key).dump(-1, ' ', false, Json::error_handler_t::replace) + ":" +
           value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// --- the stored trade ------------------------------------------------------------------
//
// One row per stored member, in the order written: the writer, the reader and the
// filter that carries unknown members all walk this table, so a member added here is
// written, read and recognised at once.

template <typename Record, typename Reading = Record>
struct RecordMember {
    const char* key;
    // Whether the member is written for this record; nullptr: always.
    bool (*written)(const Record&);
    void (*write)(Writer&, const Record&);
    // Reads the member (nullptr when absent) into the record; false when the record
    // cannot do without it. An optional member that is present but unusable is left
    // out and marks the document lossy.
    bool (*read)(const Json*, Reading&, bool& lossy);
};

using TradeMember = RecordMember<Trade>;

// Writes the members of `table` that `r` has, then the unknown ones kept for it.
template <typename Table, typename Record>
void writeRecord(Writer& w, const Table& table, const Record& r,
                 const std::map<std::string, std::string, std::less<>>* extras) {
    char separator = '{';
    for (const auto& m : table) {
        if (m.written != nullptr && !m.written(r)) {
            continue;
        }
        const char head[] = {separator, '"'};
        w.raw(std::string_view(head, sizeof head));
        w.raw(m.key);
        w.raw("\":");
        m.write(w, r);
        separator = ',';
    }
    writeExtras(w, extras, r.id);
    w.raw("}");
}

// Reads every member of `table` from `o` into `reading`; false when one the record
// cannot do without is missing or unusable.
template <typename Table, typename Reading>
bool readMembers(const Table& table, const Json& o, Reading& reading, bool& lossy) {
    for (const auto& m : table) {
        if (!m.read(member(o, m.key), reading, lossy)) {
            return false;
        }
    }
    return true;
}

// The members of `o` that no row of `table` names, as JSON text to append to the record.
template <typename Table>
std::string unknownMembers(const Json& o, const Table& table) {
    std::string unknown;
    for (const auto& [key, value] : o.items()) {
        const auto known = [&key = key](const auto& m) { return key == m.key; };
        if (std::none_of(table.begin(), table.end(), known)) {
            unknown += dumpMember(key, value);
        }
    }
    return unknown;
}

template <auto Field>
bool hasValue(const Trade& t) {
    return (t.*Field).has_value();
}

template <auto Field>
void writeString(Writer& w, const Trade& t) {
    w.string(t.*Field);
}

template <auto Field>
void writeNumber(Writer& w, const Trade& t) {
    w.number(t.*Field);
}

template <auto Field>
void writeOptionalNumber(Writer& w, const Trade& t) {
    w.number(*(t.*Field));
}

template <auto Field>
bool readNumber(const Json* v, Trade& t, bool&) {
    const auto value = numberValue(v);
    if (value) {
        t.*Field = *value;
    }
    return value.has_value();
}

template <auto Field>
bool readOptionalNumber(const Json* v, Trade& t, bool& lossy) {
    t.*Field = optionalMember(v, numberValue(v), lossy);
    return true;
}

// A price distance of the journal, optional: one that is not a number, negative (or 0
// where 0 means nothing, as for a risk) is left out rather than shown wrong.
template <auto Field, bool zeroAllowed>
bool readDistance(const Json* v, Trade& t, bool& lossy) {
    const auto value = optionalMember(v, numberValue(v), lossy);
    if (value && (*value > 0 || (zeroAllowed && *value == 0))) {
        t.*Field = value;
    } else if (value) {
        lossy = true;
    }
    return true;
}

// A stored enum text, required.
template <auto Field, auto fromId>
bool readEnum(const Json* v, Trade& t, bool&) {
    const auto value =
        v != nullptr && v->is_string() ? fromId(v->get_ref<const std::string&>()) : std::nullopt;
    if (value) {
        t.*Field = *value;
    }
    return value.has_value();
}

constexpr std::array<TradeMember, 20> tradeMembers = {{
    {"id", nullptr, writeString<&Trade::id>,
     [](const Json* v, Trade& t, bool&) {
         if (v == nullptr || !v->is_string()) {
             return false;
         }
         t.id = v->get_ref<const std::string&>();
         return true;
     }},
    {"side", nullptr, [](Writer& w, const Trade& t) { w.string(tradeSideId(t.side)); },
     readEnum<&Trade::side, tradeSideFromId>},
    {"orderType", nullptr, [](Writer& w, const Trade& t) { w.string(orderTypeId(t.orderType)); },
     readEnum<&Trade::orderType, orderTypeFromId>},
    {"status", nullptr, [](Writer& w, const Trade& t) { w.string(tradeStatusId(t.status)); },
     readEnum<&Trade::status, tradeStatusFromId>},
    {"entryTime", nullptr, [](Writer& w, const Trade& t) { w.integer(t.entryTime); },
     [](const Json* v, Trade& t, bool& lossy) {
         const auto time = integerNumber(v, false, lossy);
         if (time) {
             t.entryTime = *time;
         }
         return time.has_value();
     }},
    {"entryPrice", nullptr, writeNumber<&Trade::entryPrice>, readNumber<&Trade::entryPrice>},
    {"placedTime", hasValue<&Trade::placedTime>,
     [](Writer& w, const Trade& t) { w.integer(*t.placedTime); },
     [](const Json* v, Trade& t, bool& lossy) {
         t.placedTime = optionalMember(v, integerNumber(v, false, lossy), lossy);
         return true;
     }},
    {"stopLoss", hasValue<&Trade::stopLoss>, writeOptionalNumber<&Trade::stopLoss>,
     readOptionalNumber<&Trade::stopLoss>},
    {"takeProfit", hasValue<&Trade::takeProfit>, writeOptionalNumber<&Trade::takeProfit>,
     readOptionalNumber<&Trade::takeProfit>},
    {"qty", nullptr, writeNumber<&Trade::qty>, readNumber<&Trade::qty>},
    {"exitTime", hasValue<&Trade::exitTime>,
     [](Writer& w, const Trade& t) { w.integer(*t.exitTime); },
     [](const Json* v, Trade& t, bool& lossy) {
         t.exitTime = optionalMember(v, integerNumber(v, false, lossy), lossy);
         return true;
     }},
    {"exitPrice", hasValue<&Trade::exitPrice>, writeOptionalNumber<&Trade::exitPrice>,
     readOptionalNumber<&Trade::exitPrice>},
    {"pnl", hasValue<&Trade::pnl>, writeOptionalNumber<&Trade::pnl>,
     readOptionalNumber<&Trade::pnl>},
    {"instrument", [](const Trade& t) { return !t.instrument.empty(); },
     writeString<&Trade::instrument>,
     [](const Json* v, Trade& t, bool& lossy) {
         if (v != nullptr && v->is_string()) {
             t.instrument = v->get_ref<const std::string&>();
         } else if (v != nullptr) {
             lossy = true;
         }
         return true;
     }},
    {"closedByHand", [](const Trade& t) { return t.closedByHand; },
     [](Writer& w, const Trade&) { w.boolean(true); },
     [](const Json* v, Trade& t, bool& lossy) {
         if (v != nullptr && v->is_boolean()) {
             t.closedByHand = v->get<bool>();
         } else if (v != nullptr) {
             lossy = true;
         }
         return true;
     }},
    // Written only when set, so that other records stay as they were; older records
    // have no such member and read false.
    {"bothLevelsReached", [](const Trade& t) { return t.bothLevelsReached; },
     [](Writer& w, const Trade&) { w.boolean(true); },
     [](const Json* v, Trade& t, bool& lossy) {
         if (v != nullptr && v->is_boolean()) {
             t.bothLevelsReached = v->get<bool>();
         } else if (v != nullptr) {
             lossy = true;
         }
         return true;
     }},
    // Written only when it says something: records of two-decimal data stay as they
    // were. Without it (older records) or out of 2 … 8, the trade shows two decimals.
    {"priceDecimals", [](const Trade& t) { return t.priceDecimals != 2; },
     [](Writer& w, const Trade& t) { w.integer(t.priceDecimals); },
     [](const Json* v, Trade& t, bool& lossy) {
         const auto decimals = optionalMember(v, integerNumber(v, false, lossy), lossy);
         if (decimals && *decimals >= 2 && *decimals <= 8) {
             t.priceDecimals = static_cast<int>(*decimals);
         } else if (decimals) {
             lossy = true;
         }
         return true;
     }},
    {"initialRisk", hasValue<&Trade::initialRisk>, writeOptionalNumber<&Trade::initialRisk>,
     readDistance<&Trade::initialRisk, false>},
    {"mae", hasValue<&Trade::mae>, writeOptionalNumber<&Trade::mae>,
     readDistance<&Trade::mae, true>},
    {"mfe", hasValue<&Trade::mfe>, writeOptionalNumber<&Trade::mfe>,
     readDistance<&Trade::mfe, true>},
}};

void writeTrade(Writer& w, const Trade& t,
                const std::map<std::string, std::string, std::less<>>* extras) {
    writeRecord(w, tradeMembers, t, extras);
}

std::optional<Trade> readTrade(const Json& o, bool& lossy, WorkspaceExtras& extras) {
    if (!o.is_object()) {
        return std::nullopt;
    }
    Trade t;
    if (!readMembers(tradeMembers, o, t, lossy)) {
        return std::nullopt;
    }
    if (std::string unknown = unknownMembers(o, tradeMembers); !unknown.empty()) {
        extras.trades.emplace(t.id, std::move(unknown));
    }
    return t;
}

// --- the stored drawing ----------------------------------------------------------------
//
// The same kind of table as the trade's. Reading carries how many anchors the record
// offered, read or not: times are kept only when there is one for each of them.

struct DrawingReading {
    Drawing d;
    std::size_t offeredPoints = 0;
};

using DrawingMember = RecordMember<Drawing, DrawingReading>;

// An optional text member: absent is fine, any other type is a loss.
template <auto Field>
bool readOptionalText(const Json* v, DrawingReading& r, bool& lossy) {
    if (v != nullptr && v->is_string()) {
        r.d.*Field = v->get_ref<const std::string&>();
    } else if (v != nullptr) {
        lossy = true;
    }
    return true;
}

// "times" is read after "points": it needs the count of anchors offered.
constexpr std::array<DrawingMember, 11> drawingMembers = {{
    {"id", nullptr, [](Writer& w, const Drawing& d) { w.string(d.id); },
     [](const Json* v, DrawingReading& r, bool&) {
         if (v == nullptr || !v->is_string()) {
             return false;
         }
         r.d.id = v->get_ref<const std::string&>();
         return true;
     }},
    {"tool", nullptr, [](Writer& w, const Drawing& d) { w.string(drawingToolId(d.tool)); },
     [](const Json* v, DrawingReading& r, bool&) {
         const auto tool = v != nullptr && v->is_string()
                               ? drawingToolFromId(v->get_ref<const std::string&>())
                               : std::nullopt;
         // Cursor, crosshair and eraser are tools, never kinds of drawing.
         if (!tool || *tool == DrawingTool::Cursor || *tool == DrawingTool::Crosshair ||
             *tool == DrawingTool::Eraser) {
             return false;
         }
         r.d.tool = *tool;
         return true;
     }},
    // Colour and width fall back to their defaults when unusable.
    {"color", nullptr, [](Writer& w, const Drawing& d) { w.string(d.color); },
     readOptionalText<&Drawing::color>},
    {"width", nullptr, [](Writer& w, const Drawing& d) { w.number(d.width); },
     [](const Json* v, DrawingReading& r, bool& lossy) {
         if (const auto width = optionalMember(v, numberValue(v), lossy)) {
             r.d.width = *width;
         }
         return true;
     }},
    {"points", nullptr,
     [](Writer& w, const Drawing& d) {
         w.raw("[");
         for (std::size_t i = 0; i < d.points.size(); ++i) {
             w.raw(i == 0 ? "{\"t\":" : ",{\"t\":");
             w.integer(d.points[i].t);
             w.raw(",\"p\":");
             w.number(d.points[i].p);
             w.raw("}");
         }
         w.raw("]");
     },
     [](const Json* v, DrawingReading& r, bool& lossy) {
         if (v == nullptr || !v->is_array()) {
             return false;
         }
         r.offeredPoints = v->size();
         r.d.points.reserve(v->size());
         for (const auto& pt : *v) {
             if (!pt.is_object()) {
                 lossy = true;
                 continue;
             }
             const auto t = integerNumber(member(pt, "t"), true, lossy);
             const auto p = numberValue(member(pt, "p"));
             if (t && p) {
                 r.d.points.push_back(DrawingPoint{*t, *p});
             } else {
                 lossy = true;
             }
         }
         // At least one usable anchor, or there is nothing to place.
         return !r.d.points.empty();
     }},
    {"text", [](const Drawing& d) { return d.text.has_value(); },
     [](Writer& w, const Drawing& d) { w.string(*d.text); }, readOptionalText<&Drawing::text>},
    {"fontSize", [](const Drawing& d) { return d.fontSize.has_value(); },
     [](Writer& w, const Drawing& d) { w.number(*d.fontSize); },
     [](const Json* v, DrawingReading& r, bool& lossy) {
         r.d.fontSize = optionalMember(v, numberValue(v), lossy);
         return true;
     }},
    {"fibLevels", [](const Drawing& d) { return d.fibLevels.has_value(); },
     [](Writer& w, const Drawing& d) {
         w.raw("[");
         for (std::size_t i = 0; i < d.fibLevels->size(); ++i) {
             const FibLevel& level = (*d.fibLevels)[i];
             w.raw(i == 0 ? "{\"level\":" : ",{\"level\":");
             w.number(level.level);
             w.raw(",\"color\":");
             w.string(level.color);
             w.raw("}");
         }
         w.raw("]");
     },
     [](const Json* v, DrawingReading& r, bool& lossy) {
         if (v == nullptr) {
             return true;
         }
         if (!v->is_array()) {
             lossy = true;
             return true;
         }
         std::vector<FibLevel> kept;
         for (const auto& l : *v) {
             const auto level = l.is_object() ? numberValue(member(l, "level")) : std::nullopt;
             if (!level) {
                 lossy = true;
                 continue;
             }
             const std::string* color = stringMember(l, "color");
             kept.push_back(FibLevel{*level, color != nullptr ? *color : std::string()});
         }
         r.d.fibLevels = std::move(kept);
         return true;
     }},
    {"_selected", [](const Drawing& d) { return d.selected.has_value(); },
     [](Writer& w, const Drawing& d) { w.boolean(*d.selected); },
     [](const Json* v, DrawingReading& r, bool& lossy) {
         if (v != nullptr && v->is_boolean()) {
             r.d.selected = v->get<bool>();
         } else if (v != nullptr) {
             lossy = true;
         }
         return true;
     }},
    {"instrument", [](const Drawing& d) { return !d.instrument.empty(); },
     [](Writer& w, const Drawing& d) { w.string(d.instrument); },
     readOptionalText<&Drawing::instrument>},
    // Times that do not stand beside every anchor could only misplace it: left out when
    // written, and when read the drawing is placed by its indices, as before it had times.
    {"times",
     [](const Drawing& d) {
         return !d.anchorTimes.empty() && d.anchorTimes.size() == d.points.size();
     },
     [](Writer& w, const Drawing& d) {
         w.raw("[");
         for (std::size_t i = 0; i < d.anchorTimes.size(); ++i) {
             if (i > 0) {
                 w.raw(",");
             }
             w.integer(d.anchorTimes[i]);
         }
         w.raw("]");
     },
     [](const Json* v, DrawingReading& r, bool& lossy) {
         if (v == nullptr) {
             return true;
         }
         std::vector<std::int64_t> read;
         bool usable = v->is_array() && v->size() == r.offeredPoints;
         if (usable) {
             for (const auto& time : *v) {
                 bool fraction = false;
                 const auto t = integerNumber(&time, false, fraction);
                 if (!t) {
                     usable = false;
                     break;
                 }
                 read.push_back(*t);
             }
         }
         if (usable && read.size() == r.d.points.size()) {
             r.d.anchorTimes = std::move(read);
         } else {
             lossy = true;
         }
         return true;
     }},
}};

void writeDrawing(Writer& w, const Drawing& d,
                  const std::map<std::string, std::string, std::less<>>* extras) {
    writeRecord(w, drawingMembers, d, extras);
}

std::optional<Drawing> readDrawing(const Json& o, bool& lossy, WorkspaceExtras& extras) {
    if (!o.is_object()) {
        return std::nullopt;
    }
    DrawingReading reading;
    if (!readMembers(drawingMembers, o, reading, lossy)) {
        return std::nullopt;
    }
    if (std::string unknown = unknownMembers(o, drawingMembers); !unknown.empty()) {
        extras.drawings.emplace(reading.d.id, std::move(unknown));
    }
    return std::move(reading.d);
}

// Parses one complete JSON value; discarded when it is not JSON or too deep. A piece
// cut out of the document by the lenient pass is allowed less depth than the whole,
// so that once written back inside the document it still fits.
Json parseValue(std::string_view text, int maxDepth = maxNesting) {
    if (nestedTooDeep(text, maxDepth)) {
        return Json(Json::value_t::discarded);
    }
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

// Reads one element of the list `key` into `ws`; false when it is dropped.
bool readElement(std::string_view key, const Json& element, Workspace& ws) {
    bool& lossy = ws.lossy;
    if (key == "drawings") {
        if (auto d = readDrawing(element, lossy, ws.extras)) {
            ws.drawings->push_back(std::move(*d));
            return true;
        }
    } else if (auto t = readTrade(element, lossy, ws.extras)) {
        ws.trades->push_back(std::move(*t));
        return true;
    }
    return false;
}

// Reads a member of the document that is present as a parsed value.
// What is remembered of each instrument. Each member is read on its own: one of the
// wrong kind is left out (and the text kept), the others still count.
void readInstruments(const Json& value, Workspace& ws) {
    if (!value.is_object()) {
        ws.lossy = true;
        return;
    }
    for (const auto& item : value.items()) {
        // Named, not bound: the readers below capture them.
        const std::string& name = item.key();
        const Json& o = item.value();
        if (!o.is_object()) {
            ws.lossy = true;
            continue;
        }
        InstrumentMemory m;
        bool& lossy = ws.lossy;
        if (const Json* file = member(o, "file")) {
            if (file->is_string()) {
                m.file = file->get_ref<const std::string&>();
            } else {
                lossy = true;
            }
        }
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const Json* v = member(o, key);
            if (v == nullptr) {
                return std::nullopt;
            }
            if (!v->is_string()) {
                lossy = true;
                return std::nullopt;
            }
            return v->get_ref<const std::string&>();
        };
        const auto known = [&](const auto& parsed, const std::optional<std::string>& t) {
            if (t && !parsed) {
                lossy = true;
            }
            return parsed;
        };
        const auto tf = text("tf");
        m.tf = known(tf ? timeframeFromId(*tf) : std::nullopt, tf);
        const auto side = text("side");
        m.side = known(side ? tradeSideFromId(*side) : std::nullopt, side);
        const auto type = text("orderType");
        m.orderType = known(type ? orderTypeFromId(*type) : std::nullopt, type);
        const Json* time = member(o, "replayTime");
        m.replayTime = optionalMember(time, integerNumber(time, false, lossy), lossy);
        const Json* qty = member(o, "qty");
        m.qty = optionalMember(qty, numberValue(qty), lossy);
        ws.instruments[name] = std::move(m);
    }
}

void writeInstruments(Writer& w, const InstrumentMemories& instruments) {
    w.raw(",\"instruments\":");
    char separator = '{';
    for (const auto& [name, m] : instruments) {
        w.raw(std::string_view(&separator, 1));
        w.string(name);
        char inner = '{';
        const auto key = [&](std::string_view k) {
            const char head[] = {inner, '"'};
            w.raw(std::string_view(head, sizeof head));
            w.raw(k);
            w.raw("\":");
            inner = ',';
        };
        w.raw(":");
        key("file");
        w.string(m.file);
        if (m.tf) {
            key("tf");
            w.string(timeframeId(*m.tf));
        }
        if (m.replayTime) {
            key("replayTime");
            w.integer(*m.replayTime);
        }
        if (m.qty) {
            key("qty");
            w.number(*m.qty);
        }
        if (m.side) {
            key("side");
            w.string(tradeSideId(*m.side));
        }
        if (m.orderType) {
            key("orderType");
            w.string(orderTypeId(*m.orderType));
        }
        w.raw("}");
        separator = ',';
    }
    w.raw(separator == '{' ? "{}" : "}");
}

void readMember(const std::string& key, const Json& value, Workspace& ws) {
    if (key == "drawings" || key == "trades") {
        if (!value.is_array()) {
            ws.lossy = true;
            return;
        }
        if (key == "drawings" ? ws.drawings.has_value() : ws.trades.has_value()) {
            ws.lossy = true;  // a repeated member: the first one counts
            return;
        }
        if (key == "drawings") {
            ws.drawings.emplace();
        } else {
            ws.trades.emplace();
        }
        for (const auto& element : value) {
            if (!readElement(key, element, ws)) {
                ws.lossy = true;
            }
        }
    } else if (key == "instrument") {
        if (value.is_string()) {
            ws.instrument = value.get<std::string>();
        } else {
            ws.lossy = true;
        }
    } else if (key == "instruments") {
        readInstruments(value, ws);
    } else {
        ws.extras.document += dumpMember(key, value);
    }
}

// --- the lenient pass ------------------------------------------------------------------
//
// When the whole text is not JSON, the document is walked member by member and each
// list element by element, each piece parsed on its own: a bad value, an over-deep
// member or a cut tail then loses only the piece it is in. The walk only matches
// brackets and quotes, iteratively, so no input can make it recurse or loop.

class Skimmer {
public:
    explicit Skimmer(std::string_view text) : text_(text) {}

    static constexpr std::size_t npos = std::string_view::npos;

    std::size_t skipSpace(std::size_t i) const {
        while (i < text_.size() &&
               (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r')) {
            ++i;
        }
        return i;
    }

    // The end (one past) of the value starting at `i`, or npos when the text ends first.
    std::size_t valueEnd(std::size_t i) const {
        if (i >= text_.size()) {
            return npos;
        }
        const char c = text_[i];
        if (c == '"') {
            return stringEnd(i);
        }
        if (c != '[' && c != '{') {
            // A scalar runs to the next separator.
            while (i < text_.size() && !isSeparator(text_[i])) {
                ++i;
            }
            return i;
        }
        std::size_t depth = 0;
        for (; i < text_.size(); ++i) {
            const char k = text_[i];
            if (k == '"') {
                i = stringEnd(i);
                if (i == npos) {
                    return npos;
                }
                --i;
            } else if (k == '[' || k == '{') {
                ++depth;
            } else if (k == ']' || k == '}') {
                if (--depth == 0) {
                    return i + 1;
                }
            }
        }
        return npos;
    }

    char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    bool atEnd(std::size_t i) const { return i >= text_.size(); }
    std::string_view slice(std::size_t from, std::size_t to) const {
        return text_.substr(from, to - from);
    }

private:
    static bool isSeparator(char c) {
        return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    std::size_t stringEnd(std::size_t i) const {
        for (++i; i < text_.size(); ++i) {
            if (text_[i] == '\\') {
                ++i;
            } else if (text_[i] == '"') {
                return i + 1;
            }
        }
        return npos;
    }

    std::string_view text_;
};

// Walks the elements of a list whose '[' is at `i`; answers where the walk ended.
std::size_t recoverList(const Skimmer& sk, std::size_t i, std::string_view key, Workspace& ws) {
    const bool repeated = key == "drawings" ? ws.drawings.has_value() : ws.trades.has_value();
    if (!repeated && key == "drawings") {
        ws.drawings.emplace();
    } else if (!repeated) {
        ws.trades.emplace();
    }
    ++i;
    for (;;) {
        i = sk.skipSpace(i);
        if (sk.atEnd(i)) {
            return Skimmer::npos;
        }
        if (sk.at(i) == ']') {
            return i + 1;
        }
        const std::size_t end = sk.valueEnd(i);
        if (end == Skimmer::npos) {
            return Skimmer::npos;  // the cut element is lost
        }
        const Json element = parseValue(sk.slice(i, end), maxNesting - 2);
        if (repeated || element.is_discarded() || !readElement(key, element, ws)) {
            ws.lossy = true;
        }
        i = sk.skipSpace(end);
        if (sk.at(i) == ',') {
            ++i;
        } else if (sk.at(i) == ']') {
            return i + 1;
        } else {
            return Skimmer::npos;
        }
    }
}

std::optional<Workspace> recoverDocument(std::string_view text) {
    const Skimmer sk(text);
    std::size_t i = sk.skipSpace(0);
    if (sk.at(i) != '{') {
        return std::nullopt;
    }
    Workspace ws;
    ws.lossy = true;
    std::set<std::string> names;
    ++i;
    for (;;) {
        i = sk.skipSpace(i);
        if (sk.at(i) != '"') {
            break;
        }
        const std::size_t keyEnd = sk.valueEnd(i);
        if (keyEnd == Skimmer::npos) {
            break;
        }
        const Json key = parseValue(sk.slice(i, keyEnd));
        i = sk.skipSpace(keyEnd);
        if (!key.is_string() || sk.at(i) != ':') {
            break;
        }
        i = sk.skipSpace(i + 1);
        const auto& name = key.get_ref<const std::string&>();
        // A repeated member: the first one counts, as it would in a list.
        const bool repeated = !names.insert(name).second;
        std::size_t end;
        if ((name == "drawings" || name == "trades") && sk.at(i) == '[') {
            end = recoverList(sk, i, name, ws);
        } else {
            end = sk.valueEnd(i);
            if (end != Skimmer::npos) {
                const Json value = parseValue(sk.slice(i, end), maxNesting - 1);
                if (!value.is_discarded() && !repeated) {
                    readMember(name, value, ws);
                }
            }
        }
        if (end == Skimmer::npos) {
            break;
        }
        i = sk.skipSpace(end);
        if (sk.at(i) != ',') {
            break;
        }
        ++i;
    }
    return ws;
}

}  // namespace

std::string serializeWorkspace(const std::vector<Drawing>& drawings,
                               const std::vector<Trade>& trades, std::string_view instrument,
                               const WorkspaceExtras* extras,
                               const InstrumentMemories* instruments) {
    std::size_t capacity = 64 + instrument.size() + trades.size() * 256;
    for (const auto& d : drawings) {
        capacity += 128 + d.points.size() * 40;
    }
    if (extras != nullptr) {
        capacity += extras->document.size();
    }
    const auto* drawingExtras = extras != nullptr ? &extras->drawings : nullptr;
    const auto* tradeExtras = extras != nullptr ? &extras->trades : nullptr;
    Writer w(capacity);
    w.raw("{\"drawings\":[");
    for (std::size_t i = 0; i < drawings.size(); ++i) {
        if (i != 0) {
            w.raw(",");
        }
        writeDrawing(w, drawings[i], drawingExtras);
    }
    w.raw("],\"trades\":[");
    for (std::size_t i = 0; i < trades.size(); ++i) {
        if (i != 0) {
            w.raw(",");
        }
        writeTrade(w, trades[i], tradeExtras);
    }
    w.raw("],\"instrument\":");
    w.string(instrument);
    if (instruments != nullptr && !instruments->empty()) {
        writeInstruments(w, *instruments);
    }
    if (extras != nullptr) {
        w.raw(extras->document);
    }
    w.raw("}");
    return w.take();
}

std::optional<Workspace> parseWorkspace(std::string_view text) {
    try {
        const Json doc = parseValue(text);
        if (doc.is_discarded()) {
            return recoverDocument(text);
        }
        if (!doc.is_object()) {
            return std::nullopt;
        }
        Workspace ws;
        for (const auto& [key, value] : doc.items()) {
            readMember(key, value, ws);
        }
        return ws;
    } catch (...) {
        // Only memory exhaustion gets here; an unreadable document restores nothing.
        return std::nullopt;
    }
}

}  // namespace kvale
