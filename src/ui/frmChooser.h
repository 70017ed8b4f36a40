#pragma once

#include "connection/PlayerChoices.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

// The player chooser: the players found on the network (and, from Settings or the quick switch, the
// remembered ones), more as they appear, each row saying its name, address and whether it is online.
// Connect (Return, or a double-click) chooses the selected row; "Enter an address…" leads to the
// address and port prompts; Delete or Forget drops a remembered player.
class frmChooser : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { FirstRun, Settings, Switch };
    enum class Outcome { Cancelled, Chosen, EnterAddress };

    frmChooser(PlayerChoices &choices, Mode mode, QWidget *parent = nullptr);

    Outcome outcome() const { return m_outcome; }
    const PlayerChoice &chosen() const { return m_chosen; }

    // Controls, for keyboard, screen readers and tests.
    QListWidget *lstPlayers;
    QLabel *lblStatus;
    QPushButton *cmdChoose;
    QPushButton *cmdForget = nullptr;
    QPushButton *cmdEnter = nullptr;
    QPushButton *cmdCancel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refill();
    void choose();
    void forgetSelected();
    void updateButtons();

    PlayerChoices &m_choices;
    QList<PlayerChoice> m_rows;
    Outcome m_outcome = Outcome::Cancelled;
    PlayerChoice m_chosen;
};
