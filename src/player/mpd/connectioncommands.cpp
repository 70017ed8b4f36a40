// Connection settings, command lists and reflection: what a client asks about the connection itself.
#include "mpdcommand.h"
#include "mpdface.h"
#include "mpdsession.h"

namespace {

bool isProtocolTag(QByteArrayView name)
{
    static constexpr QByteArrayView names[] = {
        "Artist", "ArtistSort", "Album", "AlbumSort", "AlbumArtist", "AlbumArtistSort", "Title", "TitleSort", "Track",
        "Name", "Genre", "Mood", "Date", "OriginalDate", "Composer", "ComposerSort", "Performer", "Conductor", "Work",
        "Ensemble", "Movement", "MovementNumber", "Location", "Grouping", "Comment", "Disc", "Label",
        "MUSICBRAINZ_ARTISTID", "MUSICBRAINZ_ALBUMID", "MUSICBRAINZ_ALBUMARTISTID", "MUSICBRAINZ_TRACKID",
        "MUSICBRAINZ_RELEASETRACKID", "MUSICBRAINZ_WORKID", "MUSICBRAINZ_RELEASEGROUPID"};
    for (const QByteArrayView known : names) {
        if (known.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void ping(MpdRequest &, MpdReply &) {}

void close(MpdRequest &request, MpdReply &)
{
    request.session.close();
}

void commands(MpdRequest &, MpdReply &reply)
{
    for (const QByteArray &name : listedMpdCommands())
        reply.add("command", name);
}

// No password, no permissions: every command is open to every admitted client.
void notcommands(MpdRequest &, MpdReply &) {}

// "tagtypes" lists the tags the session gets; "tagtypes clear|all|enable T..|disable T.." changes them.
void tagtypes(MpdRequest &request, MpdReply &reply)
{
    MpdSession &session = request.session;
    if (request.args.isEmpty()) {
        for (unsigned bit = 1; bit & SongTags::allTags; bit <<= 1) {
            if (session.tagMask() & bit)
                reply.add("tagtype", SongTags::tagName(SongTags::Tag(bit)));
        }
        return;
    }
    const QByteArray &verb = request.args.first();
    if (verb == "clear" || verb == "all") {
        if (request.args.size() != 1)
            throw MpdAck{MpdAck::Arg, "too many arguments"};
        session.setTagMask(verb == "all" ? SongTags::allTags : 0);
        return;
    }
    if (verb != "enable" && verb != "disable")
        throw MpdAck{MpdAck::Arg, "Unknown sub command"};
    if (request.args.size() < 2)
        throw MpdAck{MpdAck::Arg, "Not enough arguments"};
    unsigned mask = 0;
    for (qsizetype i = 1; i < request.args.size(); ++i) {
        const unsigned tag = SongTags::tagByName(request.args.at(i));
        // Tags of the protocol that the player's streams do not give (AlbumArtist, Genre...) are
        // never sent, so turning them on or off changes nothing.
        if (tag == 0 && !isProtocolTag(request.args.at(i)))
            throw MpdAck{MpdAck::Arg, "Unknown tag type: " + request.args.at(i)};
        mask |= tag;
    }
    session.setTagMask(verb == "enable" ? session.tagMask() | mask : session.tagMask() & ~mask);
}

// The session reads command lists and "noidle" itself; here they come only out of place.
void listOutOfPlace(MpdRequest &request, MpdReply &)
{
    throw MpdAck{MpdAck::NotList, "not in a command list here: \"" + request.name + '"'};
}

void idle(MpdRequest &request, MpdReply &)
{
    unsigned mask = 0;
    for (const QByteArray &name : std::as_const(request.args)) {
        const unsigned subsystem = MpdSubsystem::byName(name);
        if (subsystem == 0)
            throw MpdAck{MpdAck::Arg, "Unrecognized idle event: " + name};
        mask |= subsystem;
    }
    request.session.startIdle(mask ? mask : MpdSubsystem::all);
}


constexpr MpdCommand table[] = {
    {"ping", 0, 0, ping},
    {"close", 0, 0, close},
    {"commands", 0, 0, commands},
    {"notcommands", 0, 0, notcommands},
    {"tagtypes", 0, -1, tagtypes},
    {"command_list_begin", 0, 0, listOutOfPlace},
    {"command_list_ok_begin", 0, 0, listOutOfPlace},
    {"command_list_end", 0, 0, listOutOfPlace},
    {"idle", 0, -1, idle},
    {"noidle", 0, 0, listOutOfPlace},
};

} // namespace

std::span<const MpdCommand> connectionCommands()
{
    return table;
}
