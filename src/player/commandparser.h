#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>

#include <memory>
#include <vector>

// One command from a client. The codes are the two digits on the wire.
struct PlayerCommand
{
    enum class Kind {
        List,       // "00"
        PlayName,   // "01" followed by a name
        Play,       // "02"
        Pause,      // "03"
        Stop,       // "04"
        VolumeUp,   // "05"
        VolumeDown, // "06"
        Unknown,    // anything else; `argument` holds the bytes that were dropped
    };

    Kind kind = Kind::Unknown;
    QByteArray argument;

    friend bool operator==(const PlayerCommand &, const PlayerCommand &) = default;
};

// The names of the last list sent, used to find where a name in "01" ends: the wire
// gives names no delimiter, so a known name is the only sign of where the next command starts.
// The names stay in the list text they came from; the index holds where each one is.
class KnownNames
{
public:
    // Where a name is in the text.
    // Eight bytes, as a large library has a million: a text of up to 512 GiB, names of up to 8 MiB
    // (signed fields, so that offsets subtract as they are).
    struct Span
    {
        qint64 offset : 40;
        qint64 length : 24;
    };

    KnownNames() = default;
    explicit KnownNames(const QList<QByteArray> &names);
    // The names of list text (each name followed by CR LF) that starts at `from` in `text`;
    // the text is shared, not copied.
    KnownNames(const QByteArray &text, qsizetype from);
    // Spans in byte order, each name once; shared, as the reader that made them builds the next
    // list's from them while these are in use.
    using Index = std::shared_ptr<const std::vector<Span>>;
    // The names at `spans` in `text`, which the caller has put in byte order, each name once.
    KnownNames(const QByteArray &text, Index spansInByteOrder);

    // The longest known name that `text` begins with; empty when there is none.
    QByteArray longestPrefixOf(QByteArrayView text) const;

    // True when `text` is the start of a known name but not all of it, so more bytes
    // of the same name may still be on their way.
    bool isStartOfLongerName(QByteArrayView text) const;

private:
    void index(qsizetype from);
    void learnLengths();
    QByteArrayView nameAt(const Span &span) const { return QByteArrayView(m_text).sliced(span.offset, span.length); }
    const std::vector<Span> &sorted() const;

    QByteArray m_text;
    Index m_sorted; // byte order, each name once
    QList<qsizetype> m_lengthsLongestFirst;
};

struct ParsedCommands
{
    QList<PlayerCommand> commands;
    qsizetype consumed = 0; // bytes of the input that the commands account for
};

// Splits what a client has sent so far into commands. Bytes not consumed are kept by the
// caller and offered again with the next read: half a code ("0"), or "01" with a name that
// may still be growing into a known one. Once `settled` (no more bytes came for a while),
// such a name is taken as it stands. A name that matches no known name takes the rest of
// the input; an unknown code drops the rest of the input, since there is no way to find
// where the next command starts.
ParsedCommands parseCommands(QByteArrayView input, const KnownNames &names, bool settled);

// What the first bytes of a connection say about the peer. A web page can make a browser
// open a connection to the player and send an HTTP request; its request line or a header
// comes first, and nothing the client sends starts that way.
enum class FirstBytes {
    Client,    // no HTTP request: take the bytes as commands
    Http,      // an HTTP request line or header: close the connection
    Undecided, // the start of one; wait for more bytes
};

FirstBytes classifyFirstBytes(QByteArrayView start);
