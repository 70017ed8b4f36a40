/*
 * Splits a request line in one pass from left to right: skip blanks, then read a quoted or a bare
 * token. While `tokens` is empty the token is the command's name, which has stricter rules than an
 * argument. Errors leave by throwing, so MpdSession::run() never sees a partial list.
 */
#include "mpdtokenizer.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

QList<QByteArray> tokenizeMpdLine(QByteArrayView line)
{
    QList<QByteArray> tokens;
    qsizetype i = 0;
    const qsizetype size = line.size();
    while (true) {
        while (i < size && isBlank(line[i]))
            ++i;
        // Blanks alone give an empty list, which run() answers with "No command given".
        if (i >= size)
            break;
        QByteArray token;
        if (line[i] == '"') {
            if (tokens.isEmpty())
                throw MpdAck{MpdAck::Unknown, "a command name is not quoted"};
            ++i;
            bool closed = false;
            while (i < size) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // The escaped byte skips the quote test above, so `"a\"b"` gives `a"b`.
                if (c == '\\' && i < size)
                    token += line[i++];
                else
                    token += c;
            }
            if (!closed)
                throw MpdAck{MpdAck::Arg, "Missing closing '\"'"};
            if (i < size && !isBlank(line[i]))
                throw MpdAck{MpdAck::Arg, "Space expected after closing '\"'"};
        } else {
            // A quote inside a bare word is an ordinary byte: `a"b` stays one token.
            const qsizetype start = i;
            while (i < size && !isBlank(line[i]))
                ++i;
            token = line.sliced(start, i - start).toByteArray();
            if (tokens.isEmpty()) {
                for (const char c : std::as_const(token)) {
                    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                    if (!word)
                        throw MpdAck{MpdAck::Unknown, "Malformed command name"};
                }
            }
        }
        tokens.append(token);
    }
    return tokens;
}
