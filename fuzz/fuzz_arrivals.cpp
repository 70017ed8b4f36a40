// Feeds sequences of arrivals to the main window's real arrival handling and checks, after each one,
// that the window shows what a small model of the remote player's messages says it must.
//
// Input: one flags byte, then the arrivals, each as a length byte and that many bytes. A length byte
// of 255 is followed by a two-byte little-endian length. An arrival cut short by the end of the input
// takes what is left of it. Flags set the state before the first arrival:
//   bit 0: random mode is on;  bit 1: lstFiles holds two entries already;  bit 2: the hourglass shows;
//   bit 3: lstFiles is drawn after the last arrival (slow, so not always).
//
// The model is written straight from the rules of the protocol, with none of the program's own
// parsing, so that the two can disagree.

#include "WindowFixture.h"

#include "connection/Winsock.h"
#include "ui/ListBox.h"
#include "ui/PictureButton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// The model.

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The entries of a list text, read one character at a time: CR ends an entry and takes a LF that
// follows it along; a LF on its own is part of the entry; text after the last CR is one more entry.
std::vector<std::string> modelLines(std::string_view text)
{
    std::vector<std::string> entries;
    std::string entry;
    bool entryOpen = false;
    bool justAfterCr = false;
    for (char c : text) {
        if (justAfterCr && c == '\n') {
            justAfterCr = false;
            continue;
        }
        justAfterCr = false;
        if (c == '\r') {
            entries.push_back(entry);
            entry.clear();
            entryOpen = false;
            justAfterCr = true;
            continue;
        }
        entry += c;
        entryOpen = true;
    }
    if (entryOpen)
        entries.push_back(entry);
    return entries;
}

// The random mode flag: true or false in any letter case, or a number (decimal with optional sign,
// point and exponent, or &H hexadecimal, &O octal), with blanks around it. Zero is false.
std::optional<bool> modelFlag(std::string_view flag)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "[\\x09-\\x0D\\x20]*+"
        "(?:(?<word>[Tt][Rr][Uu][Ee]|[Ff][Aa][Ll][Ss][Ee])"
        "|[+-]?(?<mantissa>[0-9]++(?:\\.[0-9]*+)?|\\.[0-9]++)(?:[Ee][+-]?[0-9]++)?"
        "|&[Hh](?<hex>[0-9A-Fa-f]++)"
        "|&[Oo](?<oct>[0-7]++))"
        "[\\x09-\\x0D\\x20]*+")));
    const QRegularExpressionMatch m =
        pattern.match(QString::fromLatin1(flag.data(), qsizetype(flag.size())));
    if (!m.hasMatch())
        return std::nullopt;
    if (m.hasCaptured(QStringLiteral("word")))
        return m.captured(QStringLiteral("word")).toLower() == QStringLiteral("true");
    for (const char *group : {"mantissa", "hex", "oct"}) {
        const QString digits = m.captured(QLatin1String(group));
        for (QChar c : digits) {
            if (c != u'0' && c != u'.')
                return true;
        }
    }
    return false;
}

// One Windows-1252 character per byte; its five holes keep their own value.
QString modelSingleByte(std::string_view bytes)
{
    static const char16_t high[32] = {
        0x20AC /* euro */, 0x0081, 0x201A /* low quote */, 0x0192 /* f hook */,
        0x201E /* low double quote */, 0x2026 /* ellipsis */, 0x2020 /* dagger */, 0x2021 /* double dagger */,
        0x02C6 /* circumflex */, 0x2030 /* per mille */, 0x0160 /* S caron */, 0x2039 /* single guillemet */,
        0x0152 /* OE */, 0x008D, 0x017D /* Z caron */, 0x008F,
        0x0090, 0x2018 /* left quote */, 0x2019 /* right quote */, 0x201C /* left double quote */,
        0x201D /* right double quote */, 0x2022 /* bullet */, 0x2013 /* en dash */, 0x2014 /* em dash */,
        0x02DC /* small tilde */, 0x2122 /* trade mark */, 0x0161 /* s caron */, 0x203A /* single guillemet */,
        0x0153 /* oe */, 0x009D, 0x017E /* z caron */, 0x0178 /* Y diaeresis */,
    };
    QString text;
    text.reserve(qsizetype(bytes.size()));
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text.append(QChar(b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b)));
    }
    return text;
}

// The code points of well-formed UTF-8, worked out bit by bit: a lead byte 0xxxxxxx, 110xxxxx, 1110xxxx
// or 11110xxx and its 10xxxxxx followers; a value that fits a shorter form, a surrogate or one above
// U+10FFFF is not UTF-8. With cutAllowed, a last character that the end cuts short is dropped when some
// followers could still have made it well-formed.
std::optional<std::u32string> modelUtf8(std::string_view bytes, bool cutAllowed)
{
    std::u32string points;
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int length = 0;
        char32_t value = 0;
        if ((lead & 0x80) == 0) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else {
            return std::nullopt;
        }
        const char32_t smallest = length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        int have = 1;
        for (; have < length && i + size_t(have) < bytes.size(); ++have) {
            const auto follower = static_cast<unsigned char>(bytes[i + size_t(have)]);
            if ((follower & 0xC0) != 0x80)
                return std::nullopt;
            value = (value << 6) | (follower & 0x3F);
        }
        if (have < length) {
            if (!cutAllowed)
                return std::nullopt;
            // The values that the missing followers could still give.
            const int missing = 6 * (length - have);
            const char32_t low = std::max<char32_t>(value << missing, smallest);
            const char32_t top = std::min<char32_t>((value << missing) | ((char32_t(1) << missing) - 1), 0x10FFFF);
            const bool some = low <= top && !(low >= 0xD800 && top <= 0xDFFF);
            return some ? std::optional<std::u32string>(points) : std::nullopt;
        }
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return std::nullopt;
        points += value;
        i += size_t(length);
    }
    return points;
}

// What the window shows for bytes: their UTF-8 reading where they are UTF-8, else one Windows-1252
// character per byte; from the first 8192 bytes only, with an ellipsis after a longer text.
QString modelText(std::string_view bytes)
{
    const bool cut = bytes.size() > 8192;
    const std::string_view part = cut ? bytes.substr(0, 8192) : bytes;
    const std::optional<std::u32string> points = modelUtf8(part, cut);
    QString text = points ? QString::fromUcs4(points->data(), qsizetype(points->size())) : modelSingleByte(part);
    if (cut)
        text += QChar(0x2026);
    return text;
}

// The fuzz build keeps list transfers small, so that inputs pass the limits as often as they stay under:
// 100 entries are soon passed; the size limit stays above the seeds' longest entries, which check how
// the shown part of an entry is cut.
constexpr size_t kMaxListBytes = 20000;
constexpr size_t kMaxListEntries = 100;
const char *const kTooLargeBox = "The remote player sent a file list larger than 20000 bytes. It was not loaded.";
const char *const kTooManyBox = "The remote player sent a file list of more than 100 entries. It was not loaded.";

struct Model
{
    bool collecting = false;
    std::string collected; // the list text so far, while collecting
    std::vector<std::string> list;
    std::string title;
    bool random = false;
    std::string randomFace;
    bool hourglass = false;
    size_t boxes = 0;
    std::string lastBox;

    // A transfer that passes a limit is abandoned at once: one box, the list as it was, no hourglass.
    bool withinLimits()
    {
        const char *box = collected.size() > kMaxListBytes           ? kTooLargeBox
                          : modelLines(collected).size() > kMaxListEntries ? kTooManyBox
                                                                           : nullptr;
        if (!box)
            return true;
        collecting = false;
        collected.clear();
        hourglass = false;
        ++boxes;
        lastBox = box;
        return false;
    }

    void arrive(std::string_view a)
    {
        if (startsWith(a, "CODE_11")) {
            // A title with a track's end glued behind it: the title without it, then Next (which does
            // nothing while the connection is closed).
            title = a.size() >= 14 && endsWith(a, "CODE_12") ? a.substr(7, a.size() - 14) : a.substr(7);
        } else if (a == "CODE_12") {
            // Next does nothing while the connection is closed.
        } else if (startsWith(a, "CODE_13")) {
            if (const auto on = modelFlag(a.substr(7))) {
                random = *on;
                randomFace = random ? "randomize_2.gif" : "randomize_1.gif";
            }
        } else if (startsWith(a, "START")) {
            // An unfinished transfer is given up.
            collecting = true;
            collected = a.substr(5);
            withinLimits();
        } else if (endsWith(a, "END")) {
            if (collecting) {
                collected += a.substr(0, a.size() - 3);
                if (!withinLimits())
                    return;
                list = modelLines(collected);
                collected.clear();
                collecting = false;
                hourglass = false;
            }
        } else if (collecting) {
            collected += a;
            withinLimits();
        }
    }
};

// ---------------------------------------------------------------------------------------------
// The window, and comparing it with the model.

WindowFixture *fixture = nullptr;
QString scratchPath;

std::string printable(std::string_view bytes)
{
    std::string out;
    const size_t shown = std::min<size_t>(bytes.size(), 200);
    for (size_t i = 0; i < shown; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += char(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    if (shown < bytes.size())
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

std::string bytesOf(const QByteArray &a)
{
    return std::string(a.constData(), size_t(a.size()));
}

std::string bytesOf(const QString &s)
{
    // Only for messages: enough to show which characters differ.
    return bytesOf(s.toUtf8());
}

[[noreturn]] void mismatch(size_t arrival, const char *what, std::string_view expected, std::string_view actual)
{
    std::fprintf(stderr, "\n*** Window and model disagree after arrival %zu: %s\n    expected: \"%s\"\n    actual:   \"%s\"\n",
                 arrival, what, printable(expected).c_str(), printable(actual).c_str());
    std::abort();
}

void expectEqual(size_t arrival, const char *what, const std::string &expected, const std::string &actual)
{
    if (expected != actual)
        mismatch(arrival, what, expected, actual);
}

void expectTrue(size_t arrival, const char *what, bool holds)
{
    if (!holds)
        mismatch(arrival, what, "true", "false");
}

// Drawing the list reads the rows on screen; an entry out of step with the text would show here.
void drawList()
{
    static QImage canvas(fixture->window().lstFiles->size(), QImage::Format_ARGB32_Premultiplied);
    fixture->window().lstFiles->render(&canvas);
}

// What can be looked at cheaply after every arrival.
void checkState(size_t arrival, const Model &model)
{
    frmMain &w = fixture->window();
    if (w.lblTrack->text() != modelText(model.title))
        mismatch(arrival, "lblTrack", bytesOf(modelText(model.title)), bytesOf(w.lblTrack->text()));
    expectEqual(arrival, "blnRandom", model.random ? "true" : "false", w.blnRandom ? "true" : "false");
    expectEqual(arrival, "cmdRandomize face", model.randomFace, bytesOf(w.cmdRandomize->shownPicture()));
    expectEqual(arrival, "mouse pointer", model.hourglass ? "hourglass" : "default",
                w.MousePointer() == frmMain::vbHourglass ? "hourglass"
                    : w.MousePointer() == frmMain::vbDefault ? "default" : "other");
    expectEqual(arrival, "scratch file exists", model.collecting ? "yes" : "no",
                QFile::exists(scratchPath) ? "yes" : "no");
    expectEqual(arrival, "cmdNext face", "next_1.gif", bytesOf(w.cmdNext->shownPicture()));
    expectTrue(arrival, "connection still closed", w.Winsock->State() == Winsock::sckClosed);
    expectEqual(arrival, "boxes shown", std::to_string(model.boxes), std::to_string(fixture->dialogs.shown.size()));
    if (model.boxes > 0)
        expectEqual(arrival, "last box", model.lastBox, bytesOf(fixture->dialogs.shown.last().prompt));
    expectTrue(arrival, "program not ended", fixture->endCalls == 0);
}

// Everything, the list entry by entry and the scratch file's bytes included.
void checkAll(size_t arrival, const Model &model, bool draw)
{
    checkState(arrival, model);
    frmMain &w = fixture->window();
    EntryListModel *entries = w.lstFiles->entries();
    QAbstractItemModel *shown = w.lstFiles->model();
    expectTrue(arrival, "lstFiles shows its entries", shown == entries);
    expectEqual(arrival, "lstFiles count", std::to_string(model.list.size()), std::to_string(entries->count()));
    expectEqual(arrival, "lstFiles rows", std::to_string(model.list.size()), std::to_string(shown->rowCount()));
    for (size_t i = 0; i < model.list.size(); ++i) {
        const int row = int(i);
        const std::string what = "lstFiles entry " + std::to_string(i);
        expectEqual(arrival, what.c_str(), model.list[i], bytesOf(entries->bytesAt(row)));
        const QString text = shown->data(shown->index(row, 0), Qt::DisplayRole).toString();
        if (text != modelText(model.list[i]))
            mismatch(arrival, (what + " as shown").c_str(), bytesOf(modelText(model.list[i])), bytesOf(text));
    }
    expectEqual(arrival, "lstFiles selection", "-1", std::to_string(w.lstFiles->ListIndex()));
    expectTrue(arrival, "lblTrack shows plain text", w.lblTrack->textFormat() == Qt::PlainText);
    expectTrue(arrival, "intListFile is a file number", w.intListFile >= 1 && w.intListFile <= 511);
    if (draw)
        drawList();
    if (model.collecting) {
        QFile file(scratchPath);
        if (!file.open(QIODevice::ReadOnly))
            mismatch(arrival, "scratch file readable", "yes", "no");
        expectEqual(arrival, "scratch file holds the list text so far", model.collected, bytesOf(file.readAll()));
    }
}

// Splits the input into the flags and the arrivals.
struct Input
{
    uint8_t flags = 0;
    std::vector<std::string_view> arrivals;
};

Input parse(const uint8_t *data, size_t size)
{
    Input input;
    if (size == 0)
        return input;
    input.flags = data[0];
    const char *bytes = reinterpret_cast<const char *>(data);
    size_t i = 1;
    while (i < size) {
        size_t length = data[i++];
        if (length == 255) {
            if (size - i < 2)
                break;
            length = size_t(data[i]) | size_t(data[i + 1]) << 8;
            i += 2;
        }
        length = std::min(length, size - i);
        input.arrivals.emplace_back(bytes + i, length);
        i += length;
    }
    return input;
}

QByteArray arrivalBytes(std::string_view a)
{
    return QByteArray(a.data(), qsizetype(a.size()));
}

// Brings the window to the state the flags ask for, through arrivals of its own where it can: the
// first piece gives up whatever transfer the last input left unfinished.
Model reset(uint8_t flags)
{
    frmMain &w = fixture->window();
    Model model;
    model.random = flags & 1;
    model.randomFace = model.random ? "randomize_2.gif" : "randomize_1.gif";
    model.hourglass = flags & 4;
    model.title = "title before";

    const std::string_view start = "START";
    const std::string_view end = (flags & 2) ? std::string_view("old one\r\nold\ntwoEND") : std::string_view("END");
    w.handleArrival(arrivalBytes(start));
    w.handleArrival(arrivalBytes(end));
    model.arrive(start);
    model.arrive(end);
    fixture->dialogs.shown.clear();
    fixture->dialogs.problems.clear();

    w.blnRandom = model.random;
    w.cmdRandomize->ShowPicture(QString::fromStdString(model.randomFace));
    w.setMousePointer(model.hourglass ? frmMain::vbHourglass : frmMain::vbDefault);
    w.lblTrack->setText(QString::fromStdString(model.title));
    checkAll(0, model, false);
    return model;
}

void cleanUp()
{
    delete fixture;
    fixture = nullptr;
    delete qApp;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    static int argc = 1;
    static char name[] = "fuzz_arrivals";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);

    fixture = new WindowFixture;
    fixture->storeTarget(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
    fixture->settings.values.insert(QStringLiteral("Limits/MaxListBytes"), QString::number(kMaxListBytes));
    fixture->settings.values.insert(QStringLiteral("Limits/MaxListEntries"), QString::number(kMaxListEntries));
    fixture->create();
    scratchPath = QDir(fixture->programDir()).filePath(QStringLiteral("tracks.temp"));
    if (!QFile::exists(QDir(fixture->programDir()).filePath(QStringLiteral("Images/randomize_2.gif")))) {
        std::fprintf(stderr, "fuzz_arrivals: the button pictures are missing from %s\n", QUILLORY_SOURCE_DIR);
        std::abort();
    }
    // The first text drawn loads the fonts; let that happen before the first input is timed and its
    // memory counted.
    fixture->window().handleArrival("STARTwarm-up");
    fixture->window().handleArrival("END");
    drawList();
    std::atexit(cleanUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Input input = parse(data, size);
    Model model = reset(input.flags);
    frmMain &w = fixture->window();
    size_t n = 0;
    for (std::string_view a : input.arrivals) {
        ++n;
        w.handleArrival(arrivalBytes(a));
        model.arrive(a);
        checkState(n, model);
    }
    checkAll(n, model, input.flags & 8);
    return 0;
}
