#pragma once
// The exports of a project's trained classifier for run-times: pipeline files of the two run-time lines, the
// run-time project file and the camera user plug-in in its two flavours.
// Works on a project it does not own; the keys of the target types come from settings. Failures keep their
// reason in lastErrorMessage for the window's log.

#include <QByteArray>
#include <QString>

class QSettings;
class VexaProject;

class VexaRuntimeExport {
public:
    VexaRuntimeExport(VexaProject *project, QSettings &settings);

    // The 4.3 line, precision 4 only; rows 10000. 0, or -1 without a classifier, for precision 2 or when the
    // file is not written.
    int export52Pipeline(const QString &path, int target, int precision);
    // The 5.4 line, precision 4 or 2; rows 10000.
    int export54Pipeline(const QString &path, int target, int precision);

    // The run-time project text: the project body in its model-only form with the current operating point
    // alone, in the project container under the key of the target type, as Base64 without line breaks. Empty
    // when the container fails (*containerError then holds its code) or the type has no key.
    QByteArray runtimeProjectBytes(int target, int *containerError = nullptr);
    // Writes that text to path: 0, -1 when the file cannot be created or the type has no key, the negated
    // container error when the container fails. A failed export leaves whatever was at path untouched.
    int exportForRuntime(const QString &path, int target);

    // The camera user plug-in around the run-time project text (engine "VantelorVexa"), with a line for
    // "Unseen in training" when the classifier rejects; classes take the project's colours. 0, or -1 without a
    // classifier, when the text cannot be made or the file cannot be written.
    int exportAsCubertVexaPlugin(const QString &path, int target, const QString &comment);
    // The camera user plug-in around a 4.3-line pipeline of the project's bands (engine "Vantelor"), which is
    // left next to it. 0 or -1.
    int exportAsCubertPlugin(const QString &path, int target, const QString &comment);

    QString lastErrorMessage() const { return m_lastErrorMessage; }

private:
    bool allBandsSelected() const;
    int fail(const QString &text);

    VexaProject *m_project;
    QSettings &m_settings;
    QString m_lastErrorMessage;
};
