/*
 * Builds the body of the CSV import preview dialog from its inputs: a loading view with a spinner
 * and a delayed progress bar, an error box, or a summary of a parsed result. setState and
 * proposeName store their inputs and call rebuildBody only when something changed. rebuildBody
 * clears every pointer into the previous body, schedules that body for deletion and builds a new
 * one, so the accessors return null for widgets the current view lacks. setProgressSource starts a
 * 250 ms timer that calls updateProgress, which touches the bar only while the loading body
 * exists. The header close and both Cancel buttons raise cancelRequested, Load Data raises
 * confirmRequested, and the zone combo box raises zoneRequested.
 */
#include "views/import/import_preview_dialog.h"

#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "core/data/csv_import.h"
#include "core/data/date_time.h"
#include "core/data/format.h"
#include "views/common/flow_layout.h"
#include "views/common/locale_format.h"
#include "views/common/style.h"
#include "views/common/widgets.h"

namespace kvale {

namespace {

// The zones offered first: UTC and the common trading centres, east to west.
constexpr const char* tradingCentres[] = {
    "UTC",           "America/New_York", "America/Chicago", "Europe/London",
    "Europe/Berlin", "Europe/Zurich",    "Europe/Moscow",   "Asia/Dubai",
    "Asia/Kolkata",  "Asia/Singapore",   "Asia/Hong_Kong",  "Asia/Shanghai",
    "Asia/Tokyo",    "Australia/Sydney"};

// The centre a zone is known by in the list, where its id names another city.
QString centreName(const QByteArray& id) {
    // Only these two ids get a city label. Any other id, including the other trading centres, is
    // shown as its own id.
    if (id == "Europe/Berlin") {
        return QStringLiteral("Frankfurt (Europe/Berlin)");
    }
    if (id == "Asia/Kolkata") {
        return QStringLiteral("Mumbai (Asia/Kolkata)");
    }
    return QString::fromUtf8(id);
}

// Plain text format, so text taken from the file shows literally even if it looks like markup. The
// colour goes through a style sheet, with a transparent background so the label does not cover a
// Box's fill.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(style::hex(color)));
    l->setTextFormat(Qt::PlainText);
    return l;
}

/// A rounded box with a fill and an optional border, around a layout.
class Box : public QWidget {
public:
    // A default, invalid QColor for the stroke means no border, because paintEvent tests isValid
    // before choosing the pen.
    Box(QColor fill, QColor stroke, QWidget* parent)
        : QWidget(parent), fill_(fill), stroke_(stroke) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(stroke_.isValid() ? QPen(stroke_, 1) : QPen(Qt::NoPen));
        painter.setBrush(fill_);
        // The half-pixel inset keeps the 1-pixel pen inside the widget rect, so the border is not
        // clipped at the edges. The corner radius is 4.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

private:
    QColor fill_;
    QColor stroke_;
};

/// An icon of `px` pixels, `lowered` pixels below the top of its row.
class RowIcon : public QWidget {
public:
    RowIcon(Icon icon, int px, int lowered, QColor color, QWidget* parent)
        : QWidget(parent), icon_(icon), px_(px), lowered_(lowered), color_(color) {
        // The height is px + lowered so the icon, drawn at y = lowered, fits. With 18 and 2 the
        // widget is 18×20, which nudges the icon down towards the first text line beside it.
        setFixedSize(px, px + lowered);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintIcon(painter, icon_, QRectF(0, lowered_, px_, px_), color_);
    }

private:
    Icon icon_;
    int px_;
    int lowered_;
    QColor color_;
};

/// A ring of 32 pixels with its top quarter left out, turning once a second.
class Spinner : public QWidget {
public:
    // The animation is a child of the spinner, so it is deleted along with the spinner when the
    // body is rebuilt.
    explicit Spinner(QWidget* parent) : QWidget(parent), turn_(new QVariantAnimation(this)) {
        setFixedSize(32, 32);
        turn_->setStartValue(0.0);
        turn_->setEndValue(360.0);
        turn_->setDuration(1000);
        // A loop count of -1 repeats forever. Each valueChanged stores the new angle and schedules
        // a repaint.
        turn_->setLoopCount(-1);
        connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            angle_ = v.toDouble();
            update();
        });
        turn_->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Translating to the centre of the 32-pixel widget makes the rotation turn about its
        // middle. A radius of 15 keeps the 2-pixel pen inside the widget.
        painter.translate(16, 16);
        painter.rotate(angle_);
        painter.setPen(QPen(style::accent, 2, Qt::SolidLine, Qt::FlatCap));
        // Qt angles run counter-clockwise from three o'clock in 1/16 degrees: starting
        // at 45° and sweeping −270° leaves out the quarter around twelve o'clock.
        painter.drawArc(QRectF(-15, -15, 30, 30), 45 * 16, -270 * 16);
    }

private:
    QVariantAnimation* turn_;
    double angle_ = 0;
};

// "4 Mar 2024 00:00 UTC": the date with the time, so a wrong date range shows.
QString dateTimeText(std::int64_t time) {
    // The time part is always formatted at the M1 timeframe, whatever timeframe was detected.
    return QString::fromStdString(formatDateLabel(time) + ' ' +
                                  formatTimeLabel(time, Timeframe::M1) + " UTC");
}

// Chips beyond these are summed up in one line: a header of many thousand columns
// must not build a widget for each.
constexpr int maxChips = 12;

// A caption over a value in a borderless filled box. The value label is named "tileValue" so it
// can be found by object name.
QWidget* tile(const QString& caption, const QString& value, QWidget* parent) {
    auto* box = new Box(style::border, QColor(), parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    column->addWidget(label(caption, style::sansFont(12), style::textDim, box));
    auto* v = label(value, style::monoFont(14), style::textBright, box);
    v->setObjectName(QStringLiteral("tileValue"));
    column->addWidget(v);
    return box;
}

}  // namespace

// rebuildBody runs once with the default state (not loading, no error, no result). After that
// content_ is never null, and the body container starts out hidden.
ImportPreviewDialog::ImportPreviewDialog(QWidget* parent)
    : DialogFrame(Icon::Document, QStringLiteral("CSV Import Preview"), 512, parent) {
    connect(this, &DialogFrame::closeRequested, this, &ImportPreviewDialog::cancelRequested);
    cancel_ = addSecondaryButton(QStringLiteral("Cancel"));
    connect(cancel_, &QAbstractButton::clicked, this, &ImportPreviewDialog::cancelRequested);
    load_ = addPrimaryButton(QStringLiteral("Load Data"));
    connect(load_, &QAbstractButton::clicked, this, &ImportPreviewDialog::confirmRequested);
    rebuildBody();
}

void ImportPreviewDialog::setState(bool loading, std::shared_ptr<const ImportResult> result,
                                   std::optional<QString> error, QString errorReason) {
    // Identical inputs skip the rebuild, which would otherwise reset the progress bar to zero and
    // recreate the combo box and name field. The result is compared by pointer, so a new
    // ImportResult with equal contents still rebuilds.
    if (loading == loading_ && result == result_ && error == error_ &&
        errorReason == errorReason_ && content_ != nullptr) {
        return;
    }
    errorReason_ = std::move(errorReason);
    loading_ = loading;
    result_ = std::move(result);
    error_ = std::move(error);
    // detected_ is taken only from a result with candles. An error or an empty result keeps the
    // previous value, which is M1 at first.
    if (result_ && !result_->candles.empty()) {
        detected_ = result_->timeframe;
    }
    rebuildBody();
}

QString ImportPreviewDialog::computerZoneName() {
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

// The computer's zone is always the first item and is seeded into the set. The trading centres are
// added whenever zoneNamed reports them valid, even if one equals the computer's zone. For
// example, on a Europe/Berlin computer, both "This computer (Europe/Berlin)" and "Frankfurt
// (Europe/Berlin)" appear, and findData then finds the first of them.
void ImportPreviewDialog::fillZoneChoice(QComboBox* choice) {
    const QByteArray computer = QTimeZone::systemTimeZoneId();
    choice->addItem(
        QStringLiteral("This computer (") + QString::fromUtf8(computer) + QStringLiteral(")"),
        QString::fromUtf8(computer));
    std::set<QByteArray> listed = {computer};
    for (const char* id : tradingCentres) {
        const QByteArray zone(id);
        if (zoneNamed(id).isValid()) {
            listed.insert(zone);
            choice->addItem(centreName(zone), QString::fromUtf8(zone));
        }
    }
    // The separator is a list item of its own, placed after the centres. It counts in the combo
    // box's indices and has no item data.
    choice->insertSeparator(choice->count());
    for (const QByteArray& zone : QTimeZone::availableTimeZoneIds()) {
        // insert().second is true only for ids not yet in the set. The full list therefore skips
        // the computer's zone and the centres already added above it.
        if (listed.insert(zone).second) {
            choice->addItem(QString::fromUtf8(zone), QString::fromUtf8(zone));
        }
    }
}

void ImportPreviewDialog::rebuildBody() {
    // Every widget these pointers name is a child of the old body and goes away with it. Clearing
    // them keeps updateProgress and the accessors from reaching widgets of a body that is no
    // longer shown.
    progressBar_ = nullptr;  // they go with the old body
    progressLabel_ = nullptr;
    progressCancel_ = nullptr;
    zoneChoice_ = nullptr;
    nameField_ = nullptr;
    if (content_ != nullptr) {
        bodyLayout()->removeWidget(content_);
        // deleteLater defers the deletion. A rebuild triggered from inside a signal of one of the
        // old body's widgets, such as the zone choice, therefore does not destroy that widget
        // while it is still delivering the signal.
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* blocks = new QVBoxLayout(content_);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(16);

    // The order of the branches sets precedence: loading beats error, and error beats result. With
    // no input of any kind, content_ stays empty.
    if (loading_) {
        auto* centre = new QVBoxLayout;
        centre->setContentsMargins(0, 32, 0, 32);
        centre->setSpacing(12);
        centre->addWidget(new Spinner(content_), 0, Qt::AlignHCenter);
        centre->addWidget(
            label(QStringLiteral("Parsing CSV..."), style::sansFont(14), style::textDim, content_),
            0, Qt::AlignHCenter);
        // A long import shows how far it is, so that a slow file is not taken for a
        // stuck one; a short one never shows the bar at all.
        progressBar_ = new QProgressBar(content_);
        // A range of 0 to 1000 gives steps of a tenth of a percent, matching the p.share() * 1000
        // mapping in updateProgress.
        progressBar_->setRange(0, 1000);
        progressBar_->setTextVisible(false);
        progressBar_->setFixedHeight(6);
        progressBar_->setStyleSheet(
            QStringLiteral("QProgressBar{background:%1;border:none;border-radius:3px}"
                           "QProgressBar::chunk{background:%2;border-radius:3px}")
                .arg(style::hex(style::border), style::hex(style::accent)));
        // The bar, its Cancel and its line stay hidden until updateProgress first sees a known
        // file size and at least 500 ms elapsed.
        progressBar_->hide();
        // A long import can be given up from beside its bar, not only from the header.
        auto* barRow = new QHBoxLayout;
        barRow->setSpacing(12);
        barRow->addWidget(progressBar_, 1, Qt::AlignVCenter);
        progressCancel_ = new FilledButton(
            std::nullopt, QStringLiteral("Cancel"),
            FilledButton::Look::plain(style::textBody, 12, QFont::Normal, 12, 4), content_);
        progressCancel_->setObjectName(QStringLiteral("progressCancel"));
        progressCancel_->hide();
        connect(progressCancel_, &QAbstractButton::clicked, this,
                &ImportPreviewDialog::cancelRequested);
        barRow->addWidget(progressCancel_, 0, Qt::AlignVCenter);
        centre->addLayout(barRow);
        progressLabel_ = label(QString(), style::monoFont(12), style::textDim, content_);
        progressLabel_->hide();
        centre->addWidget(progressLabel_, 0, Qt::AlignHCenter);
        // progressValue_ is reset only here. Each new loading body starts its bar at zero, while
        // within one body the value can only rise.
        progressValue_ = 0;
        blocks->addLayout(centre);
    } else if (error_) {
        auto* row = new Box(style::withAlpha(style::down, 0.1), style::withAlpha(style::down, 0.3),
                            content_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 12, 12, 12);
        line->setSpacing(12);
        line->addWidget(new RowIcon(Icon::Warning, 18, 2, style::down, row), 0, Qt::AlignTop);
        auto* text = label(*error_, style::sansFont(14), style::down, row);
        text->setWordWrap(true);
        // Without a reason, the message fills the row. With one, the reason sits below the message
        // in the smaller mono font.
        if (errorReason_.isEmpty()) {
            line->addWidget(text, 1);
        } else {
            // The message as the user must see it, then what the file held instead.
            auto* lines = new QVBoxLayout;
            lines->setSpacing(6);
            lines->addWidget(text);
            auto* reason = label(errorReason_, style::monoFont(12), style::textDim, row);
            reason->setWordWrap(true);
            lines->addWidget(reason);
            line->addLayout(lines, 1);
        }
        blocks->addWidget(row);
    } else if (result_) {
        const ImportResult& r = *result_;
        auto* grid = new QGridLayout;
        grid->setSpacing(12);
        // detected_ rather than r.timeframe, so a result without candles shows the last timeframe
        // detected instead of its own.
        const auto tfId = timeframeId(detected_);
        // An empty candle list leaves both date tiles blank instead of calling front or back on an
        // empty vector.
        const QString startText =
            r.candles.empty() ? QString() : dateTimeText(r.candles.front().time);
        const QString endText = r.candles.empty() ? QString() : dateTimeText(r.candles.back().time);
        const QString tiles[6][2] = {
            {QStringLiteral("File Name"), QString::fromStdString(r.instrument)},
            {QStringLiteral("Detected Timeframe"),
             QString::fromUtf8(tfId.data(), static_cast<qsizetype>(tfId.size()))},
            {QStringLiteral("Number of Candles"),
             localeCount(static_cast<std::int64_t>(r.candles.size()))},
            {QStringLiteral("Rows Skipped"), QString::number(r.skipped)},
            {QStringLiteral("Start Date"), startText},
            {QStringLiteral("End Date"), endText},
        };
        // The six tiles fill three rows of two: row i / 2, column i % 2. For example, index 4,
        // Start Date, lands in row 2, column 0, beside End Date.
        for (int i = 0; i < 6; ++i) {
            grid->addWidget(tile(tiles[i][0], tiles[i][1], content_), i / 2, i % 2);
        }
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        blocks->addLayout(grid);

        // The name the data is loaded as: loaded data is never relabelled afterwards.
        auto* nameBlock = new QVBoxLayout;
        nameBlock->setSpacing(4);
        nameBlock->addWidget(
            label(QStringLiteral("Instrument"), style::sansFont(12), style::textDim, content_));
        // The field starts from name_, and each edit writes back to name_, so a rebuild keeps what
        // the user typed. textEdited fires only for user edits, not for programmatic setText.
        nameField_ = new QLineEdit(name_, content_);
        nameField_->setObjectName(QStringLiteral("instrumentName"));
        nameField_->setFont(style::monoFont(13));
        styleInputField(nameField_);
        connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& t) { name_ = t; });
        nameBlock->addWidget(nameField_);
        // One wrapped line per instrument offered through proposeName, in the order given.
        for (const QString& offer : offers_) {
            auto* line = label(offer, style::sansFont(12), style::textBody, content_);
            line->setObjectName(QStringLiteral("workOffer"));
            line->setWordWrap(true);
            nameBlock->addWidget(line);
        }
        blocks->addLayout(nameBlock);

        auto* precision = label(QStringLiteral("Prices: %1 decimals").arg(r.priceDecimals),
                                style::sansFont(12), style::textBody, content_);
        precision->setObjectName(QStringLiteral("priceDecimals"));
        blocks->addWidget(precision);

        auto* columns = new QVBoxLayout;
        columns->setSpacing(6);
        columns->addWidget(label(QStringLiteral("Detected Columns"), style::sansFont(12),
                                 style::textDim, content_));
        auto* chips = new QWidget(content_);
        auto* flow = new FlowLayout(chips, 6);
        auto addChip = [&](const QString& text) {
            auto* chip = new Box(style::buttonFill, QColor(), chips);
            chip->setObjectName(QStringLiteral("columnChip"));
            auto* chipRow = new QHBoxLayout(chip);
            chipRow->setContentsMargins(8, 2, 8, 2);
            chipRow->addWidget(label(text, style::monoFont(12), style::textBody, chip));
            flow->addWidget(chip);
        };
        // The columns that were read come first; the others fill what room is left.
        static const std::set<std::string> readKeys = {"time", "open",  "high",
                                                       "low",  "close", "volume"};
        // mappedLeft counts the read columns not yet shown, holding room for them. Read columns
        // are always added, while an unread one is added only while shown + mappedLeft < maxChips.
        // For example, 20 columns with all 6 read keys present give 6 read chips plus the first 6
        // unread ones in iteration order, and "and 8 more".
        int shown = 0;
        int mappedLeft = 0;
        for (const auto& pair : r.detectedColumns) {
            mappedLeft += readKeys.count(pair.first) != 0 ? 1 : 0;
        }
        for (const auto& [key, header] : r.detectedColumns) {
            const bool read = readKeys.count(key) != 0;
            if (!read && shown + mappedLeft >= maxChips) {
                continue;
            }
            mappedLeft -= read ? 1 : 0;
            ++shown;
            addChip(QString::fromStdString(header) + QStringLiteral(" → ") +
                    QString::fromStdString(key));
        }
        // hidden counts only the skipped unread columns. Its summary label joins the flow after
        // the chips.
        const auto hidden = static_cast<qsizetype>(r.detectedColumns.size()) - shown;
        if (hidden > 0) {
            flow->addWidget(label(QStringLiteral("and %1 more").arg(localeCount(hidden)),
                                  style::sansFont(12), style::textDim, chips));
        }
        columns->addWidget(chips);
        blocks->addLayout(columns);

        // Which zone the times were read in: the one thing about a file that changes every
        // time it shows, and the one the file itself may not say.
        auto* zoneRow = new QHBoxLayout;
        zoneRow->setSpacing(8);
        QString zoneText;
        switch (r.zones) {
            case ImportResult::Zones::Own:
                zoneText = QStringLiteral("The file's times carry their own zone");
                break;
            case ImportResult::Zones::WholeDays:
                zoneText = QStringLiteral("Dates without a time of day read as whole days (UTC)");
                break;
            case ImportResult::Zones::Zoneless:
                // An empty zonelessZone is shown as this computer's zone, and the combo box below
                // selects that zone the same way.
                zoneText = QStringLiteral("Times without a zone read as ") +
                           (r.zonelessZone.empty() ? computerZoneName()
                                                   : QString::fromStdString(r.zonelessZone));
                break;
        }
        auto* zoneLabel = label(zoneText, style::sansFont(12), style::textBody, content_);
        zoneLabel->setObjectName(QStringLiteral("zoneNote"));
        zoneLabel->setWordWrap(true);
        zoneRow->addWidget(zoneLabel, 1);
        // Only files with zone-less times get a choice. The other two cases have a fixed reading.
        if (r.zones == ImportResult::Zones::Zoneless) {
            zoneChoice_ = new QComboBox(content_);
            zoneChoice_->setObjectName(QStringLiteral("zoneChoice"));
            zoneChoice_->setFont(style::sansFont(12));
            zoneChoice_->setStyleSheet(
                QStringLiteral("QComboBox{background:%1;color:%2;border:1px solid %3;"
                               "border-radius:4px;padding:2px 8px}"
                               "QComboBox QAbstractItemView{background:%4;color:%2;"
                               "selection-background-color:%5}")
                    .arg(style::hex(style::border), style::hex(style::textBody),
                         style::hex(style::buttonFill), style::hex(style::panelBg),
                         style::hex(style::buttonHover)));
            fillZoneChoice(zoneChoice_);
            // Searchable: typing part of a name narrows the list to the zones holding it.
            zoneChoice_->setEditable(true);
            zoneChoice_->setInsertPolicy(QComboBox::NoInsert);
            zoneChoice_->completer()->setCompletionMode(QCompleter::PopupCompletion);
            zoneChoice_->completer()->setFilterMode(Qt::MatchContains);
            zoneChoice_->completer()->setCaseSensitivity(Qt::CaseInsensitive);
            zoneChoice_->lineEdit()->setFont(style::sansFont(12));
            const QString current = r.zonelessZone.empty() ? computerZoneName()
                                                           : QString::fromStdString(r.zonelessZone);
            // findData matches item data, the zone id, not the visible label. A missing id is
            // inserted at index 1, right after the computer's entry.
            if (zoneChoice_->findData(current) < 0) {
                // A zone the database reads but does not list (EET named by a header).
                zoneChoice_->insertItem(1, current, current);
            }
            // The max guards against findData returning -1 by falling back to the first item, the
            // computer's zone.
            zoneChoice_->setCurrentIndex(std::max(0, zoneChoice_->findData(current)));
            connect(zoneChoice_, &QComboBox::activated, this, [this](int index) {
                // The item data is the bare id, so "Frankfurt (Europe/Berlin)" requests
                // "Europe/Berlin". Items without data yield an empty string and are ignored.
                // zoneId_ survives rebuilds and starts empty, so the first pick of any zone emits,
                // while picking the last requested zone again does not.
                const QString chosen = zoneChoice_->itemData(index).toString();
                if (chosen.isEmpty() || chosen == zoneId_) {
                    return;
                }
                zoneId_ = chosen;
                emit zoneRequested(chosen);
            });
            zoneRow->addWidget(zoneChoice_, 0, Qt::AlignVCenter);
        }
        blocks->addLayout(zoneRow);

        if (!r.readAs.empty()) {
            QStringList lines;
            // Each read-as line joins one wrapped label, separated by middle dots.
            for (const std::string& line : r.readAs) {
                lines << QString::fromStdString(line);
            }
            auto* readAs = label(lines.join(QStringLiteral(" · ")), style::sansFont(12),
                                 style::textBody, content_);
            readAs->setObjectName(QStringLiteral("readAs"));
            readAs->setWordWrap(true);
            blocks->addWidget(readAs);
        }

        if (!r.warnings.empty()) {
            auto* warnings = new QVBoxLayout;
            warnings->setSpacing(6);
            // One accent-tinted box per warning, each with its own icon, in the result's order.
            for (const auto& warning : r.warnings) {
                auto* row = new Box(style::withAlpha(style::accent, 0.1), QColor(), content_);
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(8, 8, 8, 8);
                line->setSpacing(8);
                line->addWidget(new RowIcon(Icon::Warning, 14, 2, style::accent, row), 0,
                                Qt::AlignTop);
                auto* text =
                    label(QString::fromStdString(warning), style::sansFont(12), style::accent, row);
                text->setWordWrap(true);
                line->addWidget(text, 1);
                warnings->addWidget(row);
            }
            blocks->addLayout(warnings);
        }

        auto* note = new QHBoxLayout;
        note->setSpacing(8);
        note->addWidget(new RowIcon(Icon::CheckCircle, 14, 2, style::up, content_), 0,
                        Qt::AlignTop);
        auto* noteText = label(
            QStringLiteral("Data is processed on this computer. Nothing is uploaded anywhere."),
            style::sansFont(12), style::textDim, content_);
        noteText->setWordWrap(true);
        note->addWidget(noteText, 1);
        blocks->addLayout(note);
    }
    // content_ is shown explicitly because a child created after its parent is already visible
    // stays hidden until shown. The body container is hidden only when there is neither loading,
    // error nor result.
    bodyLayout()->addWidget(content_);
    content_->show();
    bodyLayout()->parentWidget()->setVisible(loading_ || error_ || result_);

    // The footer is hidden while loading, so only the header close and the Cancel beside the bar
    // can give up. Load Data shows only for a result without an error.
    footer()->setVisible(!loading_);
    load_->setVisible(result_ != nullptr && !error_);
    updateGeometry();
    // The dialog's size changes with its body, so a DialogLayer parent is asked to lay out again.
    // Other parents are left alone.
    if (auto* layer = qobject_cast<DialogLayer*>(parentWidget())) {
        layer->relayout();
    }
}

void ImportPreviewDialog::proposeName(const QString& name, const QStringList& offers) {
    // An unchanged name and offers skip the rebuild, which would recreate the name field and lose
    // its focus and cursor.
    if (name == name_ && offers == offers_) {
        return;
    }
    name_ = name;
    offers_ = offers;
    rebuildBody();
}

// Collects every QLabel under the current body, including hidden ones such as the empty progress
// line and the chip labels. Before the constructor's first rebuild, it returns an empty list.
QStringList ImportPreviewDialog::bodyTexts() const {
    QStringList texts;
    if (content_ == nullptr) {
        return texts;
    }
    for (const QLabel* l : content_->findChildren<QLabel*>()) {
        texts << l->text();
    }
    return texts;
}

// The timer is created once and reused. Each call replaces the source and restarts the timer,
// which is never stopped here. Ticks outside a loading body return at once from updateProgress.
void ImportPreviewDialog::setProgressSource(std::function<ImportJob::Progress()> source) {
    progressSource_ = std::move(source);
    if (progressTimer_ == nullptr) {
        progressTimer_ = new QTimer(this);
        progressTimer_->setInterval(250);
        connect(progressTimer_, &QTimer::timeout, this, &ImportPreviewDialog::updateProgress);
    }
    progressTimer_->start();
}

void ImportPreviewDialog::updateProgress() {
    if (!loading_ || !progressSource_ || progressBar_ == nullptr) {
        return;
    }
    const ImportJob::Progress p = progressSource_();
    // Until the file size is known and half a second has passed, nothing is shown, so a short
    // import never reveals the bar.
    if (p.fileBytes == 0 || p.elapsedMs < 500) {
        return;
    }
    // The bar never goes back, whatever the counts of several parsing threads say.
    progressValue_ = std::max(progressValue_, static_cast<int>(std::lround(p.share() * 1000)));
    progressBar_->setValue(progressValue_);
    progressBar_->show();
    progressCancel_->show();
    progressLabel_->setText(progressText(p));
    progressLabel_->show();
}

QString ImportPreviewDialog::progressText(const ImportJob::Progress& p) {
    const QLocale locale;
    QString rows;
    // Worked values: 2,100,000 gives "2.1 M rows", 45,678 gives "45 K rows" (the division
    // truncates), and 1 gives "1 row". QLocale supplies the decimal point and digit grouping.
    if (p.rows >= 1000000) {
        rows =
            locale.toString(static_cast<double>(p.rows) / 1e6, 'f', 1) + QStringLiteral(" M rows");
    } else if (p.rows >= 1000) {
        rows = locale.toString(static_cast<qulonglong>(p.rows / 1000)) + QStringLiteral(" K rows");
    } else {
        rows = locale.toString(static_cast<qulonglong>(p.rows)) +
               (p.rows == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
    }
    // While the file is read, what was read; then what was parsed.
    const std::size_t done = p.parsedBytes > 0 ? std::min(p.parsedBytes, p.fileBytes) : p.readBytes;
    const auto mb = [](std::size_t bytes) {
        // Adding half of 2^20 before shifting by 20 rounds to the nearest 2^20 bytes: 1.6 × 2^20
        // gives 2 and 1.4 × 2^20 gives 1. The "MB" shown is that unit.
        return QString::number(static_cast<qulonglong>((bytes + (1 << 19)) >> 20));
    };
    const QString size =
        mb(done) + QStringLiteral(" of ") + mb(p.fileBytes) + QStringLiteral(" MB");
    // No rows yet: the file is still being read.
    if (p.rows == 0) {
        return size + QStringLiteral(" read");
    }
    return rows + QStringLiteral(" \u00B7 ") + size;
}

}  // namespace kvale
