/*
 * Sorts command-line arguments into Qt's and the program's own by looking each one up in a fixed
 * option table, and judges from a platform name whether windows reach a screen. splitQtOptions()
 * walks the arguments once and asks findQtOption() about each; the table entry found tells it
 * whether the next argument is a value to skip as well. The functions share no mutable state, and
 * none of them changes the arguments given.
 */
#include "app/QtOptions.h"

#include <array>

namespace basMain {

namespace {

struct QtOption
{
    QLatin1StringView name;
    bool takesValue;
    bool equalsForm; // also "-name=value"
};

// QGuiApplication's and QApplication's options, and those the X11 platform reads; on another
// platform Qt leaves its X11 options unread, and they are still nobody's mistake.
constexpr std::array kQtOptions{
    QtOption{QLatin1StringView("platform"), true, false},
    QtOption{QLatin1StringView("platformpluginpath"), true, false},
    QtOption{QLatin1StringView("platformtheme"), true, false},
    QtOption{QLatin1StringView("plugin"), true, false},
    QtOption{QLatin1StringView("qwindowgeometry"), true, false},
    QtOption{QLatin1StringView("qwindowicon"), true, false},
    QtOption{QLatin1StringView("qwindowtitle"), true, false},
    QtOption{QLatin1StringView("session"), true, false},
    QtOption{QLatin1StringView("style"), true, true},
    QtOption{QLatin1StringView("stylesheet"), true, true},
    QtOption{QLatin1StringView("reverse"), false, false},
    QtOption{QLatin1StringView("widgetcount"), false, false},
    QtOption{QLatin1StringView("testability"), false, false},
    QtOption{QLatin1StringView("display"), true, false},
    QtOption{QLatin1StringView("geometry"), true, false},
    QtOption{QLatin1StringView("title"), true, false},
    QtOption{QLatin1StringView("icon"), true, false},
    QtOption{QLatin1StringView("name"), true, false},
    QtOption{QLatin1StringView("visual"), true, false},
    QtOption{QLatin1StringView("nograb"), false, false},
    QtOption{QLatin1StringView("dograb"), false, false},
    QtOption{QLatin1StringView("sync"), false, false},
};

// Returns the table entry for a word, or null when the word is not Qt's. *withValue is set on
// every path, and is true only when the value is part of the word itself.
const QtOption *findQtOption(QStringView word, bool *withValue)
{
    *withValue = false;
    if (word.startsWith(QLatin1String("--")))
        word = word.mid(2);
    else if (word.startsWith(QLatin1Char('-')))
        word = word.mid(1);
    else
        return nullptr;
    // "-style=fusion" loses its dash, the "=" is found at 5, and the name is "style". A lone "-"
    // leaves an empty name, which matches no entry.
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    const QStringView name = equals < 0 ? word : word.first(equals);
    for (const QtOption &option : kQtOptions) {
        if (name != option.name)
            continue;
        // "-platform=xcb" ends here, so it stays among the program's own arguments.
        if (equals >= 0 && !option.equalsForm)
            return nullptr;
        *withValue = equals >= 0;
        return &option;
    }
    // The QML debugger's option is Qt's too, and only ever comes with "=".
    if (name == QLatin1String("qmljsdebugger") && equals >= 0) {
        // Static, because the caller gets a pointer to it.
        static constexpr QtOption debugger{QLatin1StringView("qmljsdebugger"), true, true};
        *withValue = true;
        return &debugger;
    }
    return nullptr;
}

} // namespace

SplitCommandLine splitQtOptions(const QStringList &arguments)
{
    SplitCommandLine out;
    if (arguments.isEmpty())
        return out;
    out.own.append(arguments.constFirst());
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            // The "--" itself is kept, so the program's own parser still sees where options end.
            out.own.append(arguments.mid(i));
            break;
        }
        bool withValue = false;
        const QtOption *option = findQtOption(argument, &withValue);
        if (!option) {
            out.own.append(argument);
            continue;
        }
        QString value;
        if (withValue) {
            // Everything after the first "=" is the value, so "-stylesheet=a=b" gives "a=b".
            value = argument.section(QLatin1Char('='), 1);
        } else if (option->takesValue) {
            if (i + 1 >= arguments.size()) {
                // This can only be the last argument, so the loop ends after it.
                if (out.error.isEmpty())
                    out.error = argument;
                continue;
            }
            // The next argument is consumed whatever it looks like, even with a leading dash;
            // otherwise it would be taken for an argument of its own.
            value = arguments.at(++i);
        }
        // Other options' values are dropped. When an option is repeated, the last value wins.
        if (option->name == QLatin1String("display"))
            out.display = value;
        else if (option->name == QLatin1String("platform"))
            out.platform = value;
    }
    return out;
}

bool showsOnScreen(const QString &platform)
{
    // "offscreen:a;xcb" is cut to "offscreen:a" and then to "offscreen", giving false. With
    // neither source set the name is empty, which counts as on screen.
    QString name = platform.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : platform;
    // The first of a list of platforms is tried first, and its options follow a colon.
    name = name.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

} // namespace basMain
