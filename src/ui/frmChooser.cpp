/*
 * Keeps a list widget and m_rows in step, row for row, so that a list index can be used directly
 * to look up a player. Each change reported by m_choices goes through refill, which rebuilds both
 * and then sets the status line and the buttons. The dialog closes as accepted both for a chosen
 * player and for the wish to type an address, so a caller has to read outcome() to tell them
 * apart. A cancelled dialog leaves the outcome at its initial Cancelled.
 */
#include "ui/frmChooser.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// The mode decides which optional buttons exist: FirstRun has no Forget, Switch has no address
// button, Settings has both. A button left out stays null, which later code tests. The first
// refill must come after the buttons are made, because it ends in updateButtons, which uses
// cmdChoose.
frmChooser::frmChooser(PlayerChoices &choices, Mode mode, QWidget *parent) : QDialog(parent), m_choices(choices)
{
    setObjectName(QStringLiteral("frmChooser"));
    setWindowTitle(QStringLiteral("Quillory"));
    auto *layout = new QVBoxLayout(this);

    auto *prompt = new QLabel(mode == Mode::FirstRun ? tr("Choose the player to control:") : tr("Players:"), this);
    layout->addWidget(prompt);

    lstPlayers = new QListWidget(this);
    lstPlayers->setObjectName(QStringLiteral("lstPlayers"));
    lstPlayers->setAccessibleName(tr("Players"));
    lstPlayers->setMinimumSize(360, 160);
    lstPlayers->installEventFilter(this);
    prompt->setBuddy(lstPlayers);
    layout->addWidget(lstPlayers);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText); // the daemon's reason comes from outside
    lblStatus->setWordWrap(true);
    layout->addWidget(lblStatus);

    auto *buttons = new QDialogButtonBox(this);
    cmdChoose = buttons->addButton(tr("Connect"), QDialogButtonBox::AcceptRole);
    cmdChoose->setObjectName(QStringLiteral("cmdChoose"));
    cmdChoose->setDefault(true);
    if (mode != Mode::FirstRun) {
        cmdForget = buttons->addButton(tr("Forget"), QDialogButtonBox::ActionRole);
        cmdForget->setObjectName(QStringLiteral("cmdForget"));
        connect(cmdForget, &QPushButton::clicked, this, &frmChooser::forgetSelected);
    }
    if (mode != Mode::Switch) {
        cmdEnter = buttons->addButton(tr("Enter an address…"), QDialogButtonBox::ActionRole);
        cmdEnter->setObjectName(QStringLiteral("cmdEnter"));
        connect(cmdEnter, &QPushButton::clicked, this, [this] {
            m_outcome = Outcome::EnterAddress;
            accept();
        });
    }
    cmdCancel = buttons->addButton(QDialogButtonBox::Cancel);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdChoose, &QPushButton::clicked, this, &frmChooser::choose);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstPlayers, &QListWidget::itemActivated, this, &frmChooser::choose);
    connect(lstPlayers, &QListWidget::currentRowChanged, this, &frmChooser::updateButtons);
    layout->addWidget(buttons);

    connect(&m_choices, &PlayerChoices::changed, this, &frmChooser::refill);
    refill();
    lstPlayers->setFocus();
}

// Lists the rows again, keeping the selected player selected (by name, or address when it has none).
void frmChooser::refill()
{
    const int current = lstPlayers->currentRow();
    // Read before m_rows is replaced, since the index only fits the old rows.
    const QString selected = current >= 0 && current < m_rows.size() ? m_rows.at(current).label() : QString();
    m_rows = m_choices.rows();
    lstPlayers->clear();
    // Falls back to the first row, or to -1 for an empty list. If the selected player moves from
    // row 2 to row 0, select ends as 0; if it is gone, the first row is taken.
    int select = m_rows.isEmpty() ? -1 : 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        const PlayerChoice &row = m_rows.at(i);
        auto *item = new QListWidgetItem(row.text(), lstPlayers); // a plain-text item: names come from the network
        item->setData(Qt::AccessibleTextRole, row.text());
        // Only the colour changes: an offline player can still be selected and chosen.
        if (!row.online)
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
        if (!selected.isEmpty() && row.label() == selected)
            select = i;
    }
    lstPlayers->setCurrentRow(select);
    QString status = m_choices.unavailableLine();
    if (status.isEmpty() && m_rows.isEmpty())
        status = tr("No player found on the network yet.");
    lblStatus->setText(status);
    lblStatus->setVisible(!status.isEmpty());
    // Called directly because currentRowChanged stays silent when the row number doesn't change,
    // as from -1 to -1.
    updateButtons();
}

void frmChooser::updateButtons()
{
    const int row = lstPlayers->currentRow();
    cmdChoose->setEnabled(row >= 0);
    if (cmdForget)
        cmdForget->setEnabled(row >= 0 && row < m_rows.size() && m_rows.at(row).remembered);
}

void frmChooser::choose()
{
    const int row = lstPlayers->currentRow();
    if (row < 0 || row >= m_rows.size())
        return;
    // A copy, so a later refill can't alter the answer.
    m_chosen = m_rows.at(row);
    m_outcome = Outcome::Chosen;
    accept();
}

void frmChooser::forgetSelected()
{
    const int row = lstPlayers->currentRow();
    // Checked again here because the Delete key gets here without passing through the button's
    // enabled state. The row leaves the list only through refill.
    if (row >= 0 && row < m_rows.size() && m_rows.at(row).remembered)
        m_choices.forget(m_rows.at(row));
}

bool frmChooser::eventFilter(QObject *watched, QEvent *event)
{
    // Without a Forget button, Delete goes on to the list as usual; with one, it is consumed even
    // if the selected player isn't remembered.
    if (watched == lstPlayers && event->type() == QEvent::KeyPress && cmdForget
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        forgetSelected();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
