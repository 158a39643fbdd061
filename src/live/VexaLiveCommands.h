#pragma once
// The commands another program sends the command server: acquisition, references, views, decisions and the two
// makes' shutters, each acting through the same slots and panels the window's own actions use. Further families
// plug into table() as groups (the stage's commands do).

#include "live/VexaCommandTable.h"

class VexaLiveActions;

class VexaLiveCommands {
public:
    explicit VexaLiveCommands(VexaLiveActions &live);

    VexaCommandTable &table() { return m_table; }
    const VexaCommandTable &table() const { return m_table; }

private:
    // True when a camera is enabled and initialised.
    bool initialized() const;
    void referenceFrames(const QString &command, const VexaCommandReply &reply);
    void recordReference(bool white, const VexaCommandReply &reply);
    void viewSave(const QString &command, const VexaCommandReply &reply);
    void decisions(bool count, const VexaCommandReply &reply);
    void specsensor(const QString &command, const VexaCommandReply &reply);
    void mvxShutter(bool open, const VexaCommandReply &reply);
    QString viewSaveFolder() const;

    VexaLiveActions &m_live;
    VexaCommandTable m_table;
};
