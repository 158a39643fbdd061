#pragma once
// The dialog in which the user says what kind of project to start (a quick start from favourites and recent
// projects, a file format for scans on disk, or a live camera), where its data lies and which compute device it
// uses. It creates nothing: the new-project flow fills in the directory and the devices, runs it and reads the
// choices back. All it stores are the favourites and the emptying of the recent-project list.

#include <QDialog>
#include <QString>

#include <memory>

class QAbstractItemView;
class QMenu;
class QPoint;
class QSettings;
class QTreeWidget;
class QTreeWidgetItem;
class VexaProjectItemDelegate;
class VexaPromptService;

namespace Ui {
class VexaProjectDialog;
}

// The display text of a format's internal name (the "projectType" setting); "ENVI" for an empty or unknown name.
QString projectTypeDisplayName(const QString &internalName);

class VexaProjectDialog : public QDialog {
    Q_OBJECT

public:
    // prompts asks for the data directory; not owned.
    explicit VexaProjectDialog(VexaPromptService &prompts, QWidget *parent = nullptr);
    ~VexaProjectDialog() override;

    // The registries behind the trees. Formats that have no tree entry still translate both ways.
    static int formatIdOfDisplayText(const QString &text);         // 0 when no format shows that text
    static QString formatDisplayText(int formatId);                // empty outside 1 to 22
    static QString formatInternalName(int formatId);               // what "projectType" holds; empty outside 1 to 22
    static int acquisitionTypeOfFullName(const QString &fullName); // -1 when the name is no camera

    void setButtonsOkOnly();
    void setProjectType(QString name);
    void setAcquisitionType(QString fullName);
    void setDataDirectory(const QString &path);
    void insertDevice(const QString &text, int deviceIndex);
    void setDeviceIndex(int index);

    // The tree item that stands for the selection, optionally of one view only; null when none.
    QTreeWidgetItem *selectedItem(QAbstractItemView *view = nullptr) const;
    bool isAcquisitionSelected() const;
    int projectType() const;
    int acquisitionType() const;
    QString recentProjectPath() const;
    QString dataDirectory() const;
    QString selectedBackend() const;
    QString selectedDevice() const;
    int selectedDeviceId() const;

    // Rebuilds the three quick-start lists from the settings, keeping the current entries.
    void fillLists();

private slots:
    void on_btDir_clicked();
    void on_treeScanProjects_itemDoubleClicked(QTreeWidgetItem *item, int column);
    void on_treeAcquisition_itemDoubleClicked(QTreeWidgetItem *item, int column);
    void on_listQuickScans_itemDoubleClicked(QTreeWidgetItem *item, int column);
    void on_listQuickAcquisition_itemDoubleClicked(QTreeWidgetItem *item, int column);
    void on_listRecent_itemDoubleClicked(QTreeWidgetItem *item, int column);
    void on_listQuickScans_currentItemChanged(QTreeWidgetItem *item);
    void on_listQuickScans_itemPressed(QTreeWidgetItem *item, int column);
    void on_listQuickAcquisition_currentItemChanged(QTreeWidgetItem *item);
    void on_listRecent_currentItemChanged(QTreeWidgetItem *item);
    void on_actionFavorite_toggled(bool checked);
    void on_actionClearFavorites_triggered();
    void on_actionClearRecentProjects_triggered();
    void showContextMenu(QAbstractItemView *source, const QPoint &pos);
    void saveFavorites();

private:
    std::unique_ptr<QSettings> settings() const;
    bool onQuickStart() const;
    QTreeWidgetItem *cameraTreeItem(const QString &fullName) const;
    QTreeWidgetItem *formatTreeItem(const QString &text) const;

    Ui::VexaProjectDialog *ui;
    QMenu *m_menu = nullptr;
    std::unique_ptr<VexaProjectItemDelegate> m_delegate;
    VexaPromptService &m_prompts;
};
