#pragma once
// The procedure that the window's exports over the selected images share: the target folder and postfix
// questions, the rows in the image list's selection order, the batch progress with its cancel button, the row's
// image made current so that the view follows, output names that stay inside the chosen folder, and the current
// image restored at the end. The cancel button is honoured between images, so a cancelled batch keeps the images
// written before complete and starts no other.

#include <QList>
#include <QString>

#include <functional>

class VexaImage;
class VexaProject;
class VexaSpectralCube;
class VexaViewActions;
class VexaWorkbench;

class VexaExportBatch {
public:
    VexaExportBatch(VexaWorkbench &workbench, VexaViewActions *views);

    // The selected rows of the image list, in the selection model's order.
    static QList<int> selectedRows(VexaWorkbench &workbench);

    // "Directory to export to"; false when cancelled.
    bool askDirectory();
    // "Specify exported filename postfix" with the preset "_"; false when cancelled.
    bool askPostfix();

    // The folder and, with postfix, the postfix; false when either is cancelled.
    bool ask(bool withPostfix);

    // Shows the batch progress for the selected rows (or the rows given) and remembers the current image.
    void start();
    void start(const QList<int> &rows);
    // Before the i-th row (0-based): the progress text, pending events, the cancel check (false, after the
    // yellow line, when the user cancelled) and, with several rows or when makeCurrent, the row made current.
    bool next(int i, bool makeCurrent = false);
    // Hides the batch progress.
    void finish();
    // Reloads the cube of the image that was current at the start and shows the window's current image.
    void restore();
    // finish() then restore().
    void end();

    // The output base: the image's name (with the crop suffix when withCrop), with every separator replaced by
    // "__" in a Headwall project when headwallRule, the postfix, only the last path component, in the chosen
    // folder. Empty (with *error set) when that is not a plain file name of the folder.
    QString basePath(const VexaImage *image, bool withCrop, bool headwallRule, QString *error = nullptr) const;
    // Without the postfix.
    QString plainBasePath(const VexaImage *image, bool withCrop, bool headwallRule, QString *error = nullptr) const;

    // The work for the i-th row: false, with *reason set, stops the batch.
    using Work = std::function<bool(int i, VexaImage *image, QString *reason)>;
    // Starts the batch and runs work for every row (after next(i, makeCurrent)) until one fails or the user
    // cancels; *failed also for an empty selection. The number of rows whose work succeeded.
    int runEach(const Work &work, bool makeCurrent, QString *reason = nullptr, bool *failed = nullptr);
    // runEach, then end() (only finish() without restoreCurrent) and the ENVI family's last line.
    void runCubes(const Work &work, bool restoreCurrent = true);
    // The image's cube from the project's cache or data folder; null with the reason "failed to load cube".
    VexaSpectralCube *loadCube(VexaImage *image, QString *reason) const;

    // The ENVI family's last line: the red error with the reason, or the count of exported cubes.
    void reportCubes(bool failed, const QString &reason, int exported) const;
    // "%1 <what>%2 exported to '%3'".
    void reportCount(const QString &what, int exported) const;
    static QString plural(int n) { return n == 1 ? QString() : QStringLiteral("s"); }
    static QString redError(const QString &reason);

    VexaProject *project() const;
    VexaImage *image(int i) const;
    int row(int i) const { return m_rows.at(i); }
    int count() const { return m_rows.size(); }
    bool cancelled() const { return m_cancelled; }
    int savedIndex() const { return m_savedIndex; }

    QString directory;
    QString postfix;
    // Whether the rows of a batch of several become current in turn, so that the view follows the export.
    bool followView = true;

    // As basePath with tail in place of the postfix.
    QString pathFor(const VexaImage *image, bool withCrop, bool headwallRule, const QString &tail,
                    QString *error = nullptr) const;

private:
    void makeCurrent(int row);

    VexaWorkbench &m_workbench;
    VexaViewActions *m_views;
    QList<int> m_rows;
    int m_savedIndex = -1;
    bool m_cancelled = false;
    bool m_finished = true;
};
