// The window's side of players found on the network and remembered: the chooser at first run, from
// Settings and as a quick switch, following a player to a new address, and its name in the title area.
#include "ui/frmMain.h"

#include "connection/ConnectionSettings.h"
#include "connection/ConnectionState.h"
#include "connection/PlayerChoices.h"
#include "connection/RememberedPlayers.h"
#include "connection/SettingsStore.h"
#include "connection/Winsock.h"
#include "discovery/DnsSdBrowser.h"
#include "ui/PictureButton.h"
#include "ui/PlayerStateView.h"
#include "ui/frmChooser.h"

#include <QLabel>
#include <QShortcut>

namespace {

// A player of the window's wire or a music daemon, found now under this name.
std::optional<ResolvedService> foundPlayer(const frmMainServices &services, const QString &name)
{
    auto found = services.browser->service(name);
    if (!found && services.mpdBrowser)
        found = services.mpdBrowser->service(name);
    return found;
}

} // namespace

void frmMain::setUpPlayers()
{
    // Over the skin's title, in its colours, which shows through while no player is named.
    lblPlayer = new QLabel(this);
    lblPlayer->setObjectName(QStringLiteral("lblPlayer"));
    lblPlayer->setGeometry(382, 47, 122, 34);
    lblPlayer->setTextFormat(Qt::PlainText); // names come from the network
    lblPlayer->setAlignment(Qt::AlignCenter);
    lblPlayer->setWordWrap(true);
    lblPlayer->setAutoFillBackground(true);
    {
        QPalette palette = lblPlayer->palette();
        palette.setColor(QPalette::Window, QColor(22, 27, 33));
        palette.setColor(QPalette::WindowText, QColor(227, 157, 57));
        lblPlayer->setPalette(palette);
        QFont font = lblPlayer->font();
        font.setPixelSize(11);
        font.setBold(true);
        lblPlayer->setFont(font);
    }
    lblPlayer->hide();
    setAccessibleName(QStringLiteral("Quillory"));

    if (!m_services.browser || !m_services.settings)
        return;
    m_remembered = std::make_unique<RememberedPlayers>(*m_services.settings);
    // What each remembered player speaks is known before the first connection to it.
    for (const RememberedPlayer &p : m_remembered->players()) {
        if (p.kind != PlayerKind::Unknown)
            Winsock->setKnownKind(p.ip, p.port, p.kind);
    }
    connect(m_services.browser, &DnsSdBrowser::serviceFound, this,
            [this](const ResolvedService &service) { followPlayer(service, PlayerKind::Wire); });
    if (m_services.mpdBrowser) {
        connect(m_services.mpdBrowser, &DnsSdBrowser::serviceFound, this,
                [this](const ResolvedService &service) { followPlayer(service, PlayerKind::Mpd); });
    }
    connect(Winsock, &::Winsock::connected, this, &frmMain::rememberTarget);
    cmdConnect->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cmdConnect, &QWidget::customContextMenuRequested, this, &frmMain::playerSwitch);
    auto *key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    connect(key, &QShortcut::activated, this, &frmMain::playerSwitch);
}

// Shows the chooser modally; gives the frmChooser::Outcome and, when one was chosen, the player.
int frmMain::runChooser(int mode, PlayerChoice *chosen)
{
    PlayerChoices choices(m_services.browser, m_services.mpdBrowser, m_remembered.get(),
                          frmChooser::Mode(mode) != frmChooser::Mode::FirstRun);
    // Before the window is first shown there is nothing to centre on.
    frmChooser chooser(choices, frmChooser::Mode(mode), isVisible() ? this : nullptr);
    const QList<RememberedPlayer> before = m_remembered->players();
    emit chooserShown(&chooser);
    chooser.exec();
    // A player forgotten is asked what it speaks again, in case another has taken its address.
    for (const RememberedPlayer &p : before) {
        if (!m_remembered->byAddress(p.ip, p.port))
            Winsock->setKnownKind(p.ip, p.port, PlayerKind::Unknown);
    }
    *chosen = chooser.chosen();
    return int(chooser.outcome());
}

// At first run, players found by the time the splash has gone are offered; true when the chooser
// settled the matter (a player chosen, or Cancel, which leaves everything "not set").
bool frmMain::firstRunChooser()
{
    if (!m_services.browser || !m_remembered
        || PlayerChoices(m_services.browser, m_services.mpdBrowser, nullptr, false).rows().isEmpty())
        return false;
    PlayerChoice chosen;
    const auto outcome = frmChooser::Outcome(runChooser(int(frmChooser::Mode::FirstRun), &chosen));
    if (outcome == frmChooser::Outcome::Chosen)
        switchTo(chosen);
    return outcome != frmChooser::Outcome::EnterAddress;
}

// From Settings, when there are players found or remembered; false when the prompts are to come.
bool frmMain::settingsChooser()
{
    if (!m_remembered)
        return false;
    if (PlayerChoices(m_services.browser, m_services.mpdBrowser, m_remembered.get(), true).rows().isEmpty())
        return false;
    PlayerChoice chosen;
    const auto outcome = frmChooser::Outcome(runChooser(int(frmChooser::Mode::Settings), &chosen));
    if (outcome == frmChooser::Outcome::Chosen)
        switchTo(chosen);
    return outcome != frmChooser::Outcome::EnterAddress;
}

void frmMain::playerSwitch()
{
    if (!m_remembered)
        return;
    PlayerChoice chosen;
    if (frmChooser::Outcome(runChooser(int(frmChooser::Mode::Switch), &chosen)) == frmChooser::Outcome::Chosen)
        switchTo(chosen);
}

// Makes the chosen player the target and connects to it, closing a connection still open (or being
// tried again) first, as the Settings dialogue does for new parameters.
void frmMain::switchTo(const PlayerChoice &choice)
{
    storeTarget(choice.ip, choice.port);
    if (choice.kind != PlayerKind::Unknown)
        Winsock->setKnownKind(choice.ip, choice.port, choice.kind);
    m_playerName = choice.name;
    showPlayerName();
    offerMpdPort();
    if (Winsock->State() != ::Winsock::sckClosed || m_connection->state() == ConnectionState::Reconnecting)
        stopConnection();
    startConnecting();
}

// Writes the target's address and port, and reads them back as every write of them does.
void frmMain::storeTarget(const QString &ip, const QString &port)
{
    m_services.settings->SaveSetting(settings::kSection, settings::kIPKey, ip);
    settings::read(*m_services.settings, settings::kIPKey, strTargetIP);
    m_services.settings->SaveSetting(settings::kSection, settings::kPortKey, port);
    settings::read(*m_services.settings, settings::kPortKey, strTargetPort);
}

// Every player connected to is remembered, by its name when the network gave one, with what the
// connection found it to speak.
void frmMain::rememberTarget()
{
    refreshPlayerName();
    QString host;
    if (!m_playerName.isEmpty()) {
        if (const auto found = foundPlayer(m_services, m_playerName);
            found && found->address == strTargetIP && QString::number(found->port) == strTargetPort)
            host = found->host;
        else if (const auto known = m_remembered->byName(m_playerName))
            host = known->host;
    }
    const PlayerKind kind = Winsock->playerSpeaksMpd() ? PlayerKind::Mpd : PlayerKind::Wire;
    m_remembered->remember({m_playerName, strTargetIP, strTargetPort, host, kind});
}

// A player found (again) on the network, announced as speaking `kind`: a connection to it knows so,
// a remembered one follows it to its new address on the same host, and so does the stored target
// when it is that player. An open connection stays where it is.
void frmMain::followPlayer(const ResolvedService &service, PlayerKind kind)
{
    const QString port = QString::number(service.port);
    Winsock->setKnownKind(service.address, port, kind);
    m_remembered->adoptName(service.address, port, service.name);
    m_remembered->follow(service.name, service.address, port, service.host);
    const auto entry = m_remembered->byName(service.name);
    const bool followed = entry && entry->ip == service.address && entry->port == port;
    if (followed && service.name == m_playerName && (service.address != strTargetIP || port != strTargetPort))
        storeTarget(service.address, port);
    refreshPlayerName();
}

// Names the stored target: the remembered player at its address, else the one found there, else none.
void frmMain::refreshPlayerName()
{
    if (!m_remembered)
        return;
    QString name;
    if (const auto known = m_remembered->byAddress(strTargetIP, strTargetPort))
        name = known->name;
    if (name.isEmpty()) {
        QList<ResolvedService> found = m_services.browser->services();
        if (m_services.mpdBrowser)
            found += m_services.mpdBrowser->services();
        for (const ResolvedService &s : found) {
            if ((s.address == strTargetIP || s.host == strTargetIP) && QString::number(s.port) == strTargetPort)
                name = s.name;
        }
    }
    if (name != m_playerName) {
        m_playerName = name;
        showPlayerName();
    }
    offerMpdPort();
}

// The player's MPD face, where its announcement names one, for the view of what plays.
void frmMain::offerMpdPort()
{
    if (!stateView || !m_services.browser)
        return;
    std::optional<ResolvedService> found;
    if (!m_playerName.isEmpty())
        found = m_services.browser->service(m_playerName);
    stateView->setDiscoveredMpdPort(found ? found->mpdPort().value_or(0) : 0);
}
void frmMain::showPlayerName()
{
    lblPlayer->setText(m_playerName);
    lblPlayer->setVisible(!m_playerName.isEmpty());
    lblPlayer->setToolTip(m_playerName);
    setAccessibleName(m_playerName.isEmpty() ? QStringLiteral("Quillory")
                                             : QStringLiteral("Quillory \u2013 %1").arg(m_playerName));
}
