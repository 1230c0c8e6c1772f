/*
 * Tests workspace persistence and its storage. serializeWorkspace writes drawings, trades and an
 * instrument as JSON text whose strings must match the JSON library byte for byte and whose
 * numbers must read back exactly. parseWorkspace reads the text back, correcting or dropping bad
 * values one field or record at a time. It sets lossy when something was lost and keeps unknown
 * members in extras so a later write can restore them. MemoryStore and SqliteStore keep such texts
 * under keys, and the last tests cover how the data folder is found from XDG variables and HOME.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/store/workspace.h"
#include "core/store/workspace_store.h"

namespace kvale {
namespace {

using Json = nlohmann::ordered_json;

// Lists an object's member names in stored order, so tests can check the order the writer used.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// Sets every optional drawing member. The text mixes a quote, a newline, a backslash and non-ASCII
// bytes to exercise escaping, and one fib level has an empty color.
Drawing fullDrawing() {
    Drawing d;
    d.id = "d_full";
    d.tool = DrawingTool::Fib;
    d.color = "#26a69a";
    d.width = 3;
    d.points = {{40, 2012.25}, {-3, 1999.5}};
    d.text = "Zone \"A\"\n\\ \xc3\xa9\xe2\x82\xac";
    d.fontSize = 14.5;
    d.fibLevels = std::vector<FibLevel>{{0, "#ffffff"}, {0.618, "#f0b90b"}, {1.272, ""}};
    d.selected = true;
    d.instrument = "EURUSD_MT4";
    d.anchorTimes = {1709632800, 1709546400};
    return d;
}

// Only the required members; its record still carries color and width, as the key list below
// shows.
Drawing bareDrawing() {
    Drawing d;
    d.id = "d_bare";
    d.tool = DrawingTool::HLine;
    d.points = {{7, 0.1}};
    return d;
}

// Sets every trade member, flags included, with a closing pnl of many significant digits that must
// read back exactly.
Trade fullTrade() {
    Trade t;
    t.id = "t_full";
    t.side = TradeSide::Short;
    t.orderType = OrderType::Limit;
    t.status = TradeStatus::ClosedSl;
    t.entryTime = 1700000000;
    t.entryPrice = 2000;
    t.stopLoss = 2010.1;
    t.takeProfit = 0;  // present though inactive: must survive as 0, not vanish
    t.qty = 0.3;
    t.exitTime = 1700003600;
    t.exitPrice = 2010.1;
    t.pnl = -3.0299999999999727;
    t.instrument = "EURUSD_MT4";
    t.closedByHand = true;
    t.bothLevelsReached = true;
    t.priceDecimals = 5;
    return t;
}

// No optional member is set; a negative entry time and a price of 1e-7 test integer and
// small-number writing. Its record has just the seven required keys.
Trade bareTrade() {
    Trade t;
    t.id = "t_bare";
    t.entryTime = -60;
    t.entryPrice = 1e-7;
    t.qty = 1;
    return t;
}

TEST(Workspace, RoundTripKeepsEveryFieldAndWritesOnlyPresentOnes) {
    Drawing unselected = bareDrawing();
    unselected.id = "d_unselected";
    unselected.selected = false;
    const std::vector<Drawing> drawings = {fullDrawing(), bareDrawing(), unselected};
    const std::vector<Trade> trades = {fullTrade(), bareTrade()};

    // The instrument is written last, after both lists.
    const std::string text = serializeWorkspace(drawings, trades, "EURUSD");
    // ordered_json keeps members in the order of the text.
    const Json doc = Json::parse(text);
    EXPECT_EQ(keysOf(doc), (std::vector<std::string>{"drawings", "trades", "instrument"}));
    ASSERT_EQ(doc["drawings"].size(), 3u);
    ASSERT_EQ(doc["trades"].size(), 2u);
    ASSERT_EQ(doc["drawings"][0]["points"].size(), 2u);
    ASSERT_EQ(doc["drawings"][0]["fibLevels"].size(), 3u);
    EXPECT_EQ(
        keysOf(doc["drawings"][0]),
        (std::vector<std::string>{"id", "tool", "color", "width", "points", "text", "fontSize",
                                  "fibLevels", "_selected", "instrument", "times"}));
    EXPECT_EQ(keysOf(doc["drawings"][1]),
              (std::vector<std::string>{"id", "tool", "color", "width", "points"}));
    EXPECT_EQ(doc["drawings"][2]["_selected"], false);
    EXPECT_EQ(keysOf(doc["drawings"][0]["points"][0]), (std::vector<std::string>{"t", "p"}));
    EXPECT_EQ(keysOf(doc["drawings"][0]["fibLevels"][0]),
              (std::vector<std::string>{"level", "color"}));
    EXPECT_EQ(keysOf(doc["trades"][0]),
              (std::vector<std::string>{"id", "side", "orderType", "status", "entryTime",
                                        "entryPrice", "stopLoss", "takeProfit", "qty", "exitTime",
                                        "exitPrice", "pnl", "instrument", "closedByHand",
                                        "bothLevelsReached", "priceDecimals"}));
    EXPECT_EQ(keysOf(doc["trades"][1]),
              (std::vector<std::string>{"id", "side", "orderType", "status", "entryTime",
                                        "entryPrice", "qty"}));
    EXPECT_EQ(doc["drawings"][0]["tool"], "fib");
    EXPECT_EQ(doc["trades"][0]["side"], "short");
    EXPECT_EQ(doc["trades"][0]["orderType"], "limit");
    EXPECT_EQ(doc["trades"][0]["status"], "closed_sl");
    // Times must be JSON integers, not floating-point numbers.
    EXPECT_TRUE(doc["drawings"][0]["points"][1]["t"].is_number_integer());
    EXPECT_TRUE(doc["trades"][0]["entryTime"].is_number_integer());
    EXPECT_TRUE(doc["trades"][0]["exitTime"].is_number_integer());
    // No member may be written as null; absent optionals are left out instead.
    EXPECT_EQ(text.find("null"), std::string::npos);

    const auto back = parseWorkspace(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->drawings, drawings);
    EXPECT_EQ(back->trades, trades);
    EXPECT_EQ(back->instrument, "EURUSD");
    // Every member written is one the reader knows: nothing is carried as unknown,
    // which would write it twice from the next save on.
    EXPECT_TRUE(back->extras.empty()) << back->extras.document;
    EXPECT_FALSE(back->lossy);
}

// A trade keeps the precision of its data; records without it (or with a wrong one) have 2.
TEST(Workspace, TradePrecisionIsKeptAndReadLeniently) {
    // Precision 5 is written, while the bare trade, left at its default, writes no priceDecimals
    // member.
    Trade euro = fullTrade();
    euro.priceDecimals = 5;
    const std::string text = serializeWorkspace({}, {euro, bareTrade()}, "EURUSD");
    const Json doc = Json::parse(text);
    ASSERT_TRUE(doc.contains("trades"));
    ASSERT_EQ(doc["trades"].size(), 2u);
    EXPECT_EQ(doc["trades"][0]["priceDecimals"], 5);
    EXPECT_FALSE(doc["trades"][1].contains("priceDecimals"));
    const auto back = parseWorkspace(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back->trades, (std::vector<Trade>{euro, bareTrade()}));

    // A text, out-of-range, fractional, null or negative value falls back to 2 without losing the
    // trade.
    for (const char* value : {"\"5\"", "12", "1", "5.5", "null", "-3"}) {
        const std::string damaged =
            R"({"drawings":[],"trades":[{"id":"t_1","side":"long","orderType":"market",)"
            R"("status":"open","entryTime":0,"entryPrice":1.5,"qty":1,"priceDecimals":)" +
            std::string(value) + "}]}";
        const auto ws = parseWorkspace(damaged);
        ASSERT_TRUE(ws.has_value()) << value;
        ASSERT_EQ(ws->trades->size(), 1U) << value;
        EXPECT_EQ(ws->trades->front().priceDecimals, 2) << value;
    }
}

TEST(Workspace, EmptyWorkspaceIsTwoEmptyLists) {
    const std::string text = serializeWorkspace({}, {}, "XAUUSD");
    // The exact text pins the member order and the absence of spaces.
    EXPECT_EQ(text, R"({"drawings":[],"trades":[],"instrument":"XAUUSD"})");
    const auto back = parseWorkspace(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->drawings, std::vector<Drawing>{});
    EXPECT_EQ(back->trades, std::vector<Trade>{});
}

// The writer builds the text by hand; every string must come out byte for byte as the
// JSON library writes it, and every number must read back to the same double.
TEST(Workspace, WriterMatchesTheJsonLibrary) {
    // Empty text, control bytes including NUL and DEL, valid multi-byte sequences, and malformed
    // UTF-8 of several kinds: lone, overlong, surrogate, out-of-range and truncated sequences.
    const std::string_view strings[] = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        std::string_view("\x00\x01\x08\x09\x0a\x0c\x0d\x1f\x7f", 9),
        "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x88 \xef\xbf\xbf \xf4\x8f\xbf\xbf",
        "\x80 lone continuation",
        "\xc0\xaf overlong",
        "\xe0\x80\xaf overlong three",
        "\xed\xa0\x80 surrogate",
        "\xf4\x90\x80\x80 beyond U+10FFFF",
        "\xf5\xff\xfe",
        "truncated \xe2\x82",
        "\xe2\x82x mid-sequence",
        "\xf0\x9f\x93",
        "\xc3",
    };
    for (std::size_t i = 0; i < std::size(strings); ++i) {
        SCOPED_TRACE(i);
        const std::string_view s = strings[i];
        // The reference is the library's compact dump with invalid UTF-8 replaced rather than
        // thrown on; the writer must replace the same bytes the same way.
        const std::string expected =
            Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
        const std::string text = serializeWorkspace({}, {}, s);
        const std::string prefix = R"({"drawings":[],"trades":[],"instrument":)";
        ASSERT_EQ(text.substr(0, prefix.size()), prefix);
        // Cuts the instrument's quoted value out from between the prefix and the closing brace.
        EXPECT_EQ(text.substr(prefix.size(), text.size() - prefix.size() - 1), expected);
        EXPECT_TRUE(parseWorkspace(text).has_value());
    }

    // Signed zero, a subnormal, 1e21, an integer beyond 2^53 and both double extremes must each
    // parse back to the identical double.
    const double numbers[] = {0.0,
                              -0.0,
                              2000.0,
                              2012.35,
                              0.1 + 0.2,
                              1e-7,
                              -1e-300,
                              5e-324,
                              1e21,
                              123456789012345678.0,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest()};
    for (const double v : numbers) {
        Trade t = bareTrade();
        t.entryPrice = v;
        t.pnl = v;
        const auto back = parseWorkspace(serializeWorkspace({}, {t}, ""));
        ASSERT_TRUE(back && back->trades && back->trades->size() == 1) << v;
        EXPECT_EQ(back->trades->front().entryPrice, v);
        EXPECT_EQ(back->trades->front().pnl, v);
        // -0 == 0: the sign is what a written "-0" used to lose.
        EXPECT_EQ(std::signbit(*back->trades->front().pnl), std::signbit(v)) << v;
    }
    // The full int64 range of times must survive, in trades and in drawing points.
    for (const std::int64_t v : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1},
                                 std::numeric_limits<std::int64_t>::max()}) {
        Trade t = bareTrade();
        t.entryTime = v;
        t.exitTime = v;
        Drawing d = bareDrawing();
        d.points = {{v, 1}};
        const auto back = parseWorkspace(serializeWorkspace({d}, {t}, ""));
        ASSERT_TRUE(back && back->trades->size() == 1 && back->drawings->size() == 1) << v;
        EXPECT_EQ(back->trades->front().entryTime, v);
        EXPECT_EQ(back->trades->front().exitTime, v);
        EXPECT_EQ(back->drawings->front().points.front().t, v);
    }
}

// JSON has no form for them: null would read back as "absent" (a closed trade without
// its P&L), so they are written as texts and read back as they were.
TEST(Workspace, NonFiniteNumbersRoundTripAsTextsNeverNull) {
    // Infinities and NaN go into points, width, fib levels, pnl and entry price. With no null in
    // the text, the document stays parseable and lossy stays false.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Drawing d = fullDrawing();
    d.points.push_back({5, -inf});
    d.width = inf;
    d.fibLevels->push_back({nan, "#000000"});
    Trade closed = fullTrade();
    closed.qty = 1e308;
    closed.exitPrice = 1e300;
    closed.pnl = -inf;
    Trade broken = bareTrade();
    broken.entryPrice = nan;

    const std::string text = serializeWorkspace({d}, {closed, broken}, "XAUUSD");
    EXPECT_EQ(text.find("null"), std::string::npos);
    // The text must remain valid JSON to the library as well.
    ASSERT_FALSE(Json::parse(text, nullptr, false).is_discarded());
    const auto back = parseWorkspace(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_FALSE(back->lossy);
    ASSERT_EQ(back->trades->size(), 2u);
    ASSERT_EQ(back->drawings->size(), 1u);
    // The closed trade with −inf pnl compares equal; the NaN values are checked with isnan because
    // NaN never equals itself.
    EXPECT_EQ(back->trades->at(0), closed);
    EXPECT_TRUE(std::isnan(back->trades->at(1).entryPrice));
    const Drawing& got = back->drawings->at(0);
    ASSERT_EQ(got.points.size(), d.points.size());
    ASSERT_TRUE(got.fibLevels.has_value());
    ASSERT_EQ(got.fibLevels->size(), d.fibLevels->size());
    EXPECT_EQ(got.points.back().p, -inf);
    EXPECT_EQ(got.width, inf);
    EXPECT_TRUE(std::isnan(got.fibLevels->back().level));
}

// Hand-written values that are accepted with a correction or partly dropped.
TEST(Workspace, ReadingCorrectsOrDropsSingleFields) {
    const auto ws = parseWorkspace(R"({
        "drawings": [{
            "id": "d_1", "tool": "pen", "color": 7, "width": "thick",
            "points": [{"t": 1, "p": 2}, {"t": "x", "p": 1}, {"t": 1.7, "p": 3},
                       {"t": -1.5, "p": 4}, {"t": 1e300, "p": 5}, {"t": 2, "p": null},
                       {"t": 9223372036854775808, "p": 6}, [1, 2], {"p": 7}],
            "text": 5, "fontSize": "big", "_selected": "yes", "instrument": 3,
            "times": [1, 2, 3, 4, 5, 6, 7, 8, 9],
            "fibLevels": [{"level": 0.5}, {"level": "x", "color": "#fff"}, 3,
                          {"level": 1, "color": "#ef5350"}]
        }],
        "trades": [{
            "id": "t_1", "side": "long", "orderType": "stop", "status": "open",
            "entryTime": 1700000000.0, "entryPrice": 2000, "qty": 2,
            "stopLoss": "1990", "takeProfit": null, "exitTime": 1.5, "exitPrice": [],
            "pnl": {}, "unknown": 1, "instrument": [], "closedByHand": "yes",
            "bothLevelsReached": 1
        }],
        "instrument": 42
    })");
    ASSERT_TRUE(ws.has_value());
    ASSERT_EQ(ws->drawings->size(), 1U);
    const Drawing& d = ws->drawings->front();
    EXPECT_EQ(d.tool, DrawingTool::Pen);
    EXPECT_EQ(d.color, "");
    EXPECT_EQ(d.width, 0);
    // Point times are rounded down (1.7 to 1, −1.5 to −2). Points with a text time, a time beyond
    // int64, a null price, an array form or no time are dropped. Wrong-typed text, fontSize,
    // _selected and instrument are dropped, color becomes empty and width 0.
    EXPECT_EQ(d.points, (std::vector<DrawingPoint>{{1, 2}, {1, 3}, {-2, 4}}));
    EXPECT_FALSE(d.text || d.fontSize || d.selected);
    // Times are kept only beside every anchor: with points left out they would misplace.
    EXPECT_TRUE(d.instrument.empty());
    EXPECT_TRUE(d.anchorTimes.empty());
    // A fib level without a color gets an empty one; a non-numeric level and a bare number are
    // dropped.
    EXPECT_EQ(d.fibLevels, (std::vector<FibLevel>{{0.5, ""}, {1, "#ef5350"}}));

    // Only the required members survive, and the whole-number 1700000000.0 is accepted as a time.
    // The text stop, null take-profit, fractional exitTime, wrong-typed exitPrice, pnl and
    // instrument, and non-boolean flags are dropped.
    Trade expected;
    expected.id = "t_1";
    expected.side = TradeSide::Long;
    expected.orderType = OrderType::Stop;
    expected.status = TradeStatus::Open;
    expected.entryTime = 1700000000;
    expected.entryPrice = 2000;
    expected.qty = 2;
    EXPECT_EQ(ws->trades, std::vector<Trade>{expected});
    // A numeric top-level instrument is dropped.
    EXPECT_FALSE(ws->instrument.has_value());
    EXPECT_TRUE(ws->lossy);
    // The unknown member is kept as raw text with its leading comma, keyed by trade id, ready to
    // be written back.
    EXPECT_EQ(ws->extras.trades.at("t_1"), R"(,"unknown":1)");
}

// A valid drawing and trade to embed in damaged documents.
const std::string goodDrawing = R"({"id":"d_ok","tool":"trendline","points":[{"t":1,"p":2}]})";
// A trade with just the members the bare trade writes; the cases below damage one of them at a
// time.
const std::string goodTrade =
    R"({"id":"t_ok","side":"long","orderType":"market","status":"open","entryTime":60,"entryPrice":1,"qty":1})";

// Copies goodTrade with id t_bad and one member replaced by the parsed value, or removed when
// value is empty, so only that member differs.
std::string trade(std::string_view field, std::string_view value) {
    Json t = Json::parse(goodTrade);
    t["id"] = "t_bad";
    if (value.empty()) {
        t.erase(std::string(field));
    } else {
        t[std::string(field)] = Json::parse(value);
    }
    return t.dump();
}

// The drawing counterpart of trade, using goodDrawing and id d_bad.
std::string drawing(std::string_view field, std::string_view value) {
    Json d = Json::parse(goodDrawing);
    d["id"] = "d_bad";
    if (value.empty()) {
        d.erase(std::string(field));
    } else {
        d[std::string(field)] = Json::parse(value);
    }
    return d.dump();
}

using Ids = std::optional<std::vector<std::string>>;
// nullopt stands for a list absent from the result, and an empty vector for a list present with no
// record kept.
const Ids okDrawing = std::vector<std::string>{"d_ok"};
const Ids okTrade = std::vector<std::string>{"t_ok"};

struct DamagedCase {
    std::string name;
    std::string text;
    // Whether parseWorkspace returns a workspace at all.
    bool readable;
    Ids drawings;
    Ids trades;
};

// Empty text, a top-level array, number or string, and an unclosed run of 1 << 20 brackets yield
// nothing. A text that opens an object yields a workspace even when it does not parse to the end,
// keeping each record completed before the damage. A record missing or mistyping a required
// member, or with an unknown tool, side, type or status, leaves its list present but without that
// record.
std::vector<DamagedCase> damagedCases() {
    // withDrawing and withTrade put a good record before the bad one, so the list can be seen to
    // survive the bad record.
    const auto both = [](const std::string& drawingsJson, const std::string& tradesJson) {
        return R"({"drawings":[)" + drawingsJson + R"(],"trades":[)" + tradesJson + "]}";
    };
    const auto withDrawing = [&](const std::string& d) { return both(goodDrawing + "," + d, ""); };
    const auto withTrade = [&](const std::string& t) { return both("", goodTrade + "," + t); };
    const Ids none = std::vector<std::string>{};
    return {
        {"empty text", "", false, {}, {}},
        {"not json", "{drawings: []}", true, {}, {}},
        {"cut after a whole record", R"({"drawings":[)" + goodDrawing, true, okDrawing, {}},
        {"cut inside a record",
         R"({"drawings":[)" + goodDrawing + "," + goodDrawing.substr(0, 20),
         true,
         okDrawing,
         {}},
        {"trailing garbage", "{} x", true, {}, {}},
        {"array", "[" + goodDrawing + "]", false, {}, {}},
        {"number", "42", false, {}, {}},
        {"string", R"("{}")", false, {}, {}},
        {"invalid utf-8", "{\"instrument\":\"\xff\xfe\"}", true, {}, {}},
        {"number overflow", R"({"drawings":[],"x":1e400})", true, none, {}},
        {"empty object", "{}", true, {}, {}},
        {"only trades", "{\"trades\":[" + goodTrade + "]}", true, {}, okTrade},
        {"lists not arrays", R"({"drawings":{"0":1},"trades":"none"})", true, {}, {}},
        {"elements of wrong type",
         both(R"(1,"x",null,[],true,)" + goodDrawing, "{},[]," + goodTrade), true, okDrawing,
         okTrade},
        {"drawing without id", withDrawing(drawing("id", "")), true, okDrawing, none},
        {"drawing with numeric id", withDrawing(drawing("id", "5")), true, okDrawing, none},
        {"drawing without tool", withDrawing(drawing("tool", "")), true, okDrawing, none},
        {"unknown tool", withDrawing(drawing("tool", R"("laser")")), true, okDrawing, none},
        {"eraser is no drawing", withDrawing(drawing("tool", R"("eraser")")), true, okDrawing,
         none},
        {"drawing without points", withDrawing(drawing("points", "")), true, okDrawing, none},
        {"points not a list", withDrawing(drawing("points", R"({"t":1,"p":2})")), true, okDrawing,
         none},
        {"no usable point", withDrawing(drawing("points", R"([{"t":1},{"t":"1","p":2}])")), true,
         okDrawing, none},
        {"unknown side", withTrade(trade("side", R"("up")")), true, none, okTrade},
        {"unknown order type", withTrade(trade("orderType", R"("Market")")), true, none, okTrade},
        {"unknown status", withTrade(trade("status", R"("closed")")), true, none, okTrade},
        {"status of wrong type", withTrade(trade("status", "1")), true, none, okTrade},
        {"missing entry time", withTrade(trade("entryTime", "")), true, none, okTrade},
        {"huge entry time", withTrade(trade("entryTime", "1e300")), true, none, okTrade},
        {"entry time above int64", withTrade(trade("entryTime", "9223372036854775808")), true, none,
         okTrade},
        {"fractional entry time", withTrade(trade("entryTime", "60.5")), true, none, okTrade},
        {"entry price as text", withTrade(trade("entryPrice", R"("2000")")), true, none, okTrade},
        {"missing qty", withTrade(trade("qty", "")), true, none, okTrade},
        {"null qty", withTrade(trade("qty", "null")), true, none, okTrade},
        {"deep nesting",
         R"({"drawings":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
         true,
         none,
         {}},
        {"deep nesting unclosed", std::string(1 << 20, '['), false, {}, {}},
        {"brackets inside strings",
         R"({"instrument":")" + std::string(1000, '[') + R"(\"{{{","drawings":[)" + goodDrawing +
             "]}",
         true,
         okDrawing,
         {}},
    };
}

// A null list gives nullopt, so absent and empty lists stay distinct when compared with a case's
// ids.
std::optional<std::vector<std::string>> idsOf(const auto& list) {
    if (!list) {
        return std::nullopt;
    }
    std::vector<std::string> ids;
    for (const auto& record : *list) {
        ids.push_back(record.id);
    }
    return ids;
}

TEST(Workspace, DamagedDocumentsKeepWhatIsWellFormed) {
    for (const auto& c : damagedCases()) {
        SCOPED_TRACE(c.name);
        const auto ws = parseWorkspace(c.text);
        ASSERT_EQ(ws.has_value(), c.readable);
        if (!ws) {
            continue;
        }
        EXPECT_EQ(idsOf(ws->drawings), c.drawings);
        EXPECT_EQ(idsOf(ws->trades), c.trades);
    }
}

// A stored workspace of 40 drawings and 25 trades with one kind of damage each:
// only the records the damage is in are lost.
TEST(Workspace, OneBadValueLosesOnlyItsRecord) {
    // Even indices get the full records and odd ones the bare records, so each damage below hits a
    // record known to have the member, e.g. t_4's pnl, d_5's width and d_6's text.
    std::vector<Drawing> drawings;
    for (int i = 0; i < 40; ++i) {
        Drawing d = i % 2 == 0 ? fullDrawing() : bareDrawing();
        d.id = "d_" + std::to_string(i);
        drawings.push_back(d);
    }
    std::vector<Trade> trades;
    for (int i = 0; i < 25; ++i) {
        Trade t = i % 2 == 0 ? fullTrade() : bareTrade();
        t.id = "t_" + std::to_string(i);
        trades.push_back(t);
    }
    const std::string text = serializeWorkspace(drawings, trades, "XAUUSD");
    // Replaces the value of `field` in the record `id` by `value`, as raw text.
    const auto replaceIn = [&](const std::string& id, const std::string& field,
                               const std::string& value) {
        std::string t = text;
        const std::size_t at = t.find("\"id\":\"" + id + "\"");
        // Skips the opening quote, the name, the closing quote and the colon, field.size() + 3
        // characters, then replaces up to the next comma or brace, so it serves for scalar values.
        const std::size_t from = t.find("\"" + field + "\":", at) + field.size() + 3;
        const std::size_t to = t.find_first_of(",}", from);
        return t.replace(from, to - from, value);
    };
    const auto insertIn = [&](const std::string& id, const std::string& member) {
        std::string t = text;
        const std::size_t at = t.find("\"id\":\"" + id + "\"");
        // Inserts right after the record's id value, before the comma that follows it.
        return t.insert(t.find(',', at), member);
    };
    const auto insertBefore = [&](const std::string& id, const std::string& elements) {
        std::string t = text;
        return t.insert(t.find("{\"id\":\"" + id + "\""), elements);
    };
    // 71 nested arrays: inside a trade they cost that trade, while at document level nothing is
    // lost.
    const std::string deep = std::string(71, '[') + std::string(71, ']');
    // A raw NUL byte in a JSON string; it replaces the text member of d_6.
    const std::string nul = std::string(R"("text":"a)") + '\0' + R"(b")";
    std::string withNul = text;
    const std::size_t textAt = withNul.find("\"text\":", withNul.find("\"id\":\"d_6\""));
    withNul.replace(textAt, withNul.find(",\"fontSize\"", textAt) - textAt, nul);

    struct Row {
        std::string name;
        std::string text;
        std::vector<std::string> lostDrawings;
        std::vector<std::string> lostTrades;
    };
    const std::vector<Row> rows = {
        {"NaN", replaceIn("t_4", "pnl", "NaN"), {}, {"t_4"}},
        {"1e999", replaceIn("d_5", "width", "1e999"), {"d_5"}, {}},
        {"NUL inside a text", withNul, {"d_6"}, {}},
        {"deep member in a trade", insertIn("t_2", ",\"notes\":" + deep), {}, {"t_2"}},
        {"deep member of the document",
         text.substr(0, text.size() - 1) + ",\"future\":" + deep + "}",
         {},
         {}},
        {"quantity as text", replaceIn("t_7", "qty", "\"1\""), {}, {"t_7"}},
        {"unknown status", replaceIn("t_8", "status", "\"filled\""), {}, {"t_8"}},
        {"records that are not objects", insertBefore("d_9", R"(17,{"a":"b"},)"), {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto ws = parseWorkspace(row.text);
        ASSERT_TRUE(ws.has_value());
        EXPECT_TRUE(ws->lossy);
        ASSERT_TRUE(ws->drawings && ws->trades);
        std::vector<std::string> lostDrawings;
        for (const Drawing& d : drawings) {
            if (std::none_of(ws->drawings->begin(), ws->drawings->end(),
                             [&](const Drawing& k) { return k.id == d.id; })) {
                lostDrawings.push_back(d.id);
            }
        }
        std::vector<std::string> lostTrades;
        for (const Trade& t : trades) {
            // A trade counts as lost unless one with its id reads back equal, so a partly changed
            // record also counts.
            if (std::none_of(ws->trades->begin(), ws->trades->end(),
                             [&](const Trade& k) { return k.id == t.id && k == t; })) {
                lostTrades.push_back(t.id);
            }
        }
        EXPECT_EQ(lostDrawings, row.lostDrawings);
        EXPECT_EQ(lostTrades, row.lostTrades);
    }

    // Cut at 70 %: every record that ends before the cut is kept, in order.
    const std::size_t cut = text.size() * 7 / 10;
    const auto ws = parseWorkspace(text.substr(0, cut));
    ASSERT_TRUE(ws && ws->lossy && ws->drawings && ws->trades);
    std::size_t whole = 0;
    for (const Trade& t : trades) {
        const std::string written = serializeWorkspace({}, {t}, "");
        // 25 is the length of {"drawings":[],"trades":[, so record is the trade's text as it
        // stands inside the full document.
        const std::string record = written.substr(25, written.find("],\"instrument\"") - 25);
        const std::size_t at = text.find(record);
        ASSERT_NE(at, std::string::npos);
        // Counts trades whose text ends at or before the cut; all 40 drawings come earlier in the
        // text and are kept whole.
        whole += at + record.size() <= cut ? 1 : 0;
    }
    EXPECT_EQ(*ws->drawings, drawings);
    ASSERT_GT(whole, 0U);
    ASSERT_LT(whole, trades.size());
    // The kept trades are exactly that leading run, in order.
    EXPECT_EQ(*ws->trades, std::vector<Trade>(trades.begin(), trades.begin() + whole));
}

// Members this version does not know survive a restore and the next write, in records
// that are changed as well as in the document.
TEST(Workspace, UnknownMembersAreCarriedThrough) {
    // Unknown members sit at three depths: layer in a drawing, tags in a trade and version in the
    // document.
    const std::string stored =
        R"({"drawings":[{"id":"d_1","tool":"hline","points":[{"t":1,"p":2}],"layer":{"z":3}}],)"
        R"("trades":[{"id":"t_1","side":"long","orderType":"market","status":"open",)"
        R"("entryTime":60,"entryPrice":1,"qty":1,"tags":["a"]}],"instrument":"EURUSD",)"
        R"("version":2})";
    const auto ws = parseWorkspace(stored);
    ASSERT_TRUE(ws.has_value());
    EXPECT_FALSE(ws->lossy);
    ASSERT_EQ(ws->trades->size(), 1u);
    Trade moved = ws->trades->front();
    moved.stopLoss = 0.5;
    // Passing the extras restores them on write, even into the trade whose stopLoss changed, with
    // version placed after instrument.
    const std::string written = serializeWorkspace(*ws->drawings, {moved}, "XAUUSD", &ws->extras);
    const Json doc = Json::parse(written);
    ASSERT_EQ(doc.value("drawings", Json::array()).size(), 1u);
    ASSERT_EQ(doc.value("trades", Json::array()).size(), 1u);
    ASSERT_TRUE(doc["drawings"][0].contains("layer"));
    ASSERT_TRUE(doc["trades"][0].contains("tags"));
    ASSERT_TRUE(doc["trades"][0].contains("stopLoss"));
    ASSERT_TRUE(doc.contains("version"));
    EXPECT_EQ(doc["drawings"][0]["layer"]["z"], 3);
    EXPECT_EQ(doc["trades"][0]["tags"][0], "a");
    EXPECT_EQ(doc["trades"][0]["stopLoss"], 0.5);
    EXPECT_EQ(doc["version"], 2);
    EXPECT_EQ(keysOf(doc),
              (std::vector<std::string>{"drawings", "trades", "instrument", "version"}));
    const auto again = parseWorkspace(written);
    ASSERT_TRUE(again.has_value());
    // Reading the written text gives the same extras back, so they do not grow from save to save.
    EXPECT_EQ(again->extras, ws->extras);
}

// setFailing makes set report failure and keep the old value, and writes() counts only the
// successful write.
TEST(WorkspaceStore, MemoryStoreKeepsTheOldValueWhenFailing) {
    MemoryStore store;
    EXPECT_FALSE(store.get(workspaceKey));
    EXPECT_TRUE(store.set(workspaceKey, "one"));
    store.setFailing(true);
    EXPECT_FALSE(store.set(workspaceKey, "two"));
    EXPECT_EQ(store.get(workspaceKey), "one");
    EXPECT_EQ(store.writes(), 1U);
}

TEST(WorkspaceStore, SqliteStoreReplacesAndKeepsValuesAcrossReopening) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = workspaceDatabasePath(dir.path().toStdString());
    // A 1 MiB value and one with an embedded NUL and non-ASCII bytes must come back byte for byte.
    // An empty value reads back as an empty string, unlike a missing key, which gives no value.
    const std::string big(1 << 20, 'x');
    const std::string withNul("a\0b\xc3\xa9", 5);
    {
        SqliteStore store(path);
        ASSERT_TRUE(store.isOpen());
        EXPECT_FALSE(store.get(workspaceKey));
        EXPECT_TRUE(store.set(workspaceKey, "first"));
        EXPECT_TRUE(store.set(workspaceKey, big));
        EXPECT_TRUE(store.set("other", withNul));
        EXPECT_TRUE(store.set("empty", ""));
        EXPECT_EQ(store.get(workspaceKey), big);
        EXPECT_EQ(store.get("other"), withNul);
        EXPECT_EQ(store.get("empty"), "");
        // A second connection sees the committed value while the first is open.
        SqliteStore reader(path);
        EXPECT_EQ(reader.get("other"), withNul);
    }
    // Reopened after both connections closed, the file still holds the last value per key, and set
    // replaces it.
    SqliteStore reopened(path);
    ASSERT_TRUE(reopened.isOpen());
    EXPECT_EQ(reopened.get(workspaceKey), big);
    EXPECT_TRUE(reopened.set(workspaceKey, "second"));
    EXPECT_EQ(reopened.get(workspaceKey), "second");
    EXPECT_FALSE(reopened.get("missing"));
}

TEST(WorkspaceStore, SqliteStoreThatCannotOpenSaysWhyAndChangesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regularFile = dir.filePath(QStringLiteral("file"));
    QFile file(regularFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a database, and it has to stay as it is\n");
    file.close();
    // A path below a regular file and a directory give Unavailable, and an existing file that is
    // not a database gives Damaged; in every case set and get fail.
    const std::pair<std::string, SqliteStore::State> paths[] = {
        {QString(regularFile + QStringLiteral("/workspace.sqlite3")).toStdString(),
         SqliteStore::State::Unavailable},
        {dir.path().toStdString(), SqliteStore::State::Unavailable},
        {regularFile.toStdString(), SqliteStore::State::Damaged},
    };
    for (const auto& [path, state] : paths) {
        SCOPED_TRACE(path);
        SqliteStore store(path);
        EXPECT_EQ(store.state(), state);
        EXPECT_FALSE(store.isOpen());
        EXPECT_FALSE(store.set(workspaceKey, "value"));
        EXPECT_FALSE(store.get(workspaceKey));
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The non-database file must be left byte for byte as it was.
    EXPECT_EQ(file.readAll(), QByteArray("this is not a database, and it has to stay as it is\n"));
}

// A relative $XDG_DATA_HOME is ignored, as the XDG rules say; without a usable $HOME
// the account's home folder serves.
TEST(WorkspaceStore, DataFolderBaseFollowsTheXdgRules) {
    struct Row {
        const char* dataHome;
        const char* home;
        const char* account;
        const char* base;
    };
    // Columns are the data-home variable, $HOME, the account's home and the expected base. An
    // absolute data home wins; otherwise an absolute $HOME, then the account's home with its
    // trailing slash dropped, gains /.local/share. With nothing usable, the base is empty.
    for (const Row& r : std::initializer_list<Row>{
             {"/data", "/home/ann", "/home/ann", "/data"},
             {"", "/home/ann", "/home/bob", "/home/ann/.local/share"},
             {"rel/data", "/home/ann", "/home/ann", "/home/ann/.local/share"},
             {"", "", "/home/ann", "/home/ann/.local/share"},
             {"", "relative", "/home/ann/", "/home/ann/.local/share"},
             {"", "", "", ""},
         }) {
        SCOPED_TRACE(std::string(r.dataHome) + " | " + r.home + " | " + r.account);
        EXPECT_EQ(xdgDataHome(r.dataHome, r.home, r.account), r.base);
    }
}

#ifdef __linux__
TEST(WorkspaceStore, DataDirectoryIsMadeInsideTheUserDataFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The variable's presence and value are saved so the end of the test restores them for other
    // tests.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const bool hadValue = qEnvironmentVariableIsSet("XDG_DATA_HOME");

    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    const std::string made = resolveDataDirectory();
    // The program's folder is created below the given data home, and the database file sits
    // directly inside it.
    EXPECT_EQ(made, dir.filePath(QStringLiteral("data/com.kvale.backtester")).toStdString());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(made)).isDir());
    EXPECT_EQ(workspaceDatabasePath(made), made + "/workspace.sqlite3");

    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder that cannot be made is still named: the store then says why nothing
    // can be saved, and moves the blocking file aside when it can.
    qputenv("XDG_DATA_HOME", blocker.fileName().toUtf8());
    EXPECT_EQ(resolveDataDirectory(), blocker.fileName().toStdString() + "/com.kvale.backtester");

    // A link to a drive not connected is named as it is and left pointing nowhere.
    const QString linked = dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QDir().mkpath(linked));
    const QString target = dir.filePath(QStringLiteral("drive/data"));
    // A dangling symlink stands where the program's folder goes; its name is returned as is and
    // its target is not created.
    ASSERT_TRUE(QFile::link(target, linked + QStringLiteral("/com.kvale.backtester")));
    qputenv("XDG_DATA_HOME", linked.toUtf8());
    EXPECT_EQ(resolveDataDirectory(), linked.toStdString() + "/com.kvale.backtester");
    EXPECT_FALSE(QFileInfo::exists(target));

    if (hadValue) {
        qputenv("XDG_DATA_HOME", saved);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
}

// Qt's own state (the file chooser's folder) follows these variables; relative ones
// would put it in whatever folder the program was started from.
TEST(WorkspaceStore, RelativeUserFoldersGiveWayBeforeQtReadsThem) {
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
    std::vector<std::optional<QByteArray>> saved;
    // Saves each variable, or its absence, for restoring at the end.
    for (const char* name : names) {
        saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                        : std::nullopt);
    }
    qputenv("HOME", "relative-home");
    qputenv("XDG_CONFIG_HOME", "relative-config");
    qputenv("XDG_CACHE_HOME", "/absolute-cache");
    // A relative HOME is replaced by an absolute path, a relative XDG_CONFIG_HOME is removed, and
    // an absolute XDG_CACHE_HOME is kept.
    settleUserFolderEnvironment();
    EXPECT_TRUE(qgetenv("HOME").startsWith('/')) << qgetenv("HOME").constData();
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
    EXPECT_EQ(qgetenv("XDG_CACHE_HOME"), QByteArray("/absolute-cache"));

    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (saved[i]) {
            qputenv(names[i], *saved[i]);
        } else {
            qunsetenv(names[i]);
        }
    }
}
#endif

}  // namespace
}  // namespace kvale
